#pragma once
// Bundles: a folder "<Name>.framework" holding an executable "<Name>", loaded with dlopen and asked for
// functions with dlsym. The system frameworks folder is <prefix>/lib/kalupter/frameworks beside this library
// (FSFindFolder); a folder reference is its path, and a URL is a CFString holding a path.
//
// A bundle is a CF object of its own type, released with CFRelease. Its loaded executable stays loaded for
// the run: callers keep the function pointers they were given.
#include "platform/sys/corefoundation.h"
#include <QString>
#include <climits>
#include <cstdint>

extern "C" {

typedef std::uint32_t CFBundleRef;
typedef CFStringRef CFURLRef;
typedef std::int16_t OSErr;
typedef std::uint32_t OSType;

struct FSRef {
    char path[PATH_MAX];
};

enum : OSErr { kFSNoErr = 0, kFSParamErr = -50, kFSFileNotFoundErr = -43, kFSIOErr = -36 };
constexpr std::int16_t kSystemDomain = -32767;
constexpr OSType kFrameworksFolderType = 0x6672616D; // 'fram'

KALUPTER_SYS_EXPORT OSErr FSFindFolder(std::int16_t vRefNum, OSType folderType, Boolean createFolder,
                                       FSRef* foundRef);
KALUPTER_SYS_EXPORT CFURLRef CFURLCreateFromFSRef(const void* allocator, const FSRef* ref);
KALUPTER_SYS_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(const void* allocator, CFURLRef url,
                                                                   CFStringRef component,
                                                                   Boolean isDirectory);

// A bundle for the folder at url, or 0 when there is no such folder.
KALUPTER_SYS_EXPORT CFBundleRef CFBundleCreate(const void* allocator, CFURLRef bundleURL);
// Loads the bundle's executable (RTLD_NOW, RTLD_LOCAL); true when it is loaded.
KALUPTER_SYS_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
KALUPTER_SYS_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// The exported function of that name from the loaded executable, or nullptr.
KALUPTER_SYS_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
KALUPTER_SYS_EXPORT CFTypeID CFBundleGetTypeID(void);

} // extern "C"

namespace Sys {
// <prefix>/lib/kalupter/frameworks for this library's own location.
KALUPTER_SYS_EXPORT QString frameworksFolder();
// Tests point the frameworks folder elsewhere (an empty text restores the real one). Before any bundle is
// loaded; a loaded executable stays loaded.
KALUPTER_SYS_EXPORT void setFrameworksFolderForTesting(const QString& folder);
} // namespace Sys
