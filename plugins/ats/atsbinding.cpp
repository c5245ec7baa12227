/*
 * Resolves functions by name through one shared look-up. The caller's slot is tried first, then
 * the cached bundle, which is loaded if necessary. Failures leave slot or bundle empty, and that
 * is what makes the next call try again.
 */
#include "plugins/ats/atsbinding.h"
#include "plugins/support/frameworkbundle.h"
#include <cstring>

namespace {

constexpr char kBundleName[] = "ApplicationServices.framework";

CFStringRef utf8String(const char* text)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const std::uint8_t*>(text),
                                   CFIndex(std::strlen(text)), 0x08000100, false);
}

void* lookUp(CFBundleRef& bundle, const char* name, void** slot)
{
    if (*slot)
        return *slot;
    if (!bundle) {
        CFStringRef bundleName = utf8String(kBundleName);
        bundle = bundleName ? LoadFrameworkBundle(bundleName) : 0;
        if (bundleName)
            CFRelease(bundleName);
    }
    if (!bundle)
        return nullptr;
    CFStringRef functionName = utf8String(name);
    if (!functionName)
        return nullptr;
    *slot = CFBundleGetFunctionPointerForName(bundle, functionName);
    // The name is needed only for the look-up, so it is released whether or not a function was
    // found.
    CFRelease(functionName);
    return *slot;
}

// Passed by reference to lookUp, which fills each at its own first use.
CFBundleRef textBundle = 0;
CFBundleRef fontManagerBundle = 0;

} // namespace

void* ATSBinding::textFunction(const char* name, void** slot)
{
    return lookUp(textBundle, name, slot);
}

void* ATSBinding::fontManagerFunction(const char* name, void** slot)
{
    return lookUp(fontManagerBundle, name, slot);
}
