/*
 * Finds a bundle by building its URL from the system frameworks folder and releases the
 * intermediate URLs on the way out, whether or not the bundle loaded.
 */
#include "plugins/support/frameworkbundle.h"

CFBundleRef LoadFrameworkBundle(CFStringRef frameworkName)
{
    FSRef folder;
    if (FSFindFolder(kSystemDomain, kFrameworksFolderType, true, &folder) != kFSNoErr)
        return 0;
    CFBundleRef bundle = 0;
    CFURLRef folderURL = CFURLCreateFromFSRef(nullptr, &folder);
    CFURLRef bundleURL =
        folderURL ? CFURLCreateCopyAppendingPathComponent(nullptr, folderURL, frameworkName, false) : 0;
    if (bundleURL) {
        bundle = CFBundleCreate(nullptr, bundleURL);
        // Without its executable the bundle is of no use to the caller, so it is released and 0
        // returned.
        if (bundle && !CFBundleLoadExecutable(bundle)) {
            CFRelease(bundle);
            bundle = 0;
        }
    }
    if (bundleURL)
        CFRelease(bundleURL);
    if (folderURL)
        CFRelease(folderURL);
    return bundle;
}
