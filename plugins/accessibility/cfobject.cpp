/*
 * Puts a CF reference into a new framework object. WrapByType picks the class and leaves the rest
 * to WrapCF, which creates the object, checks its tag and stores the reference. Both need a valid,
 * non-zero value, since they retain it or ask for its type unconditionally.
 */
#include "plugins/accessibility/cfobject.h"
#include "platform/sys/axapi.h"
#include "plugins/support/hostlink.h"

namespace {
HostEntry<PluginNewInstanceFunc> newInstance("PluginNewInstance");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
} // namespace

ZorvaObject WrapCF(CFTypeRef value, const char* className, bool owned)
{
    ZorvaObject object = nullptr;
    if (auto create = newInstance.get()) {
        object = create(className);
        if (!object)
            object = create("CFObjectQVX");
    }
    CFObjectData* data = CFData(object);
    if (data && data->tag != kCFObjectTag) {
        // Not an object of the Core Foundation classes: it is of no use, and nobody else holds it.
        if (auto unlock = unlockObject.get())
            unlock(object);
        data = nullptr;
    }
    if (data) {
        data->tag = kCFObjectTag;
        data->handle = CFRetain(value);
    }
    // Comes after the retain, so the value cannot die in between when the creation reference was
    // its only one.
    if (owned)
        CFRelease(value);
    return data ? object : nullptr;
}

ZorvaObject WrapByType(CFTypeRef value, bool owned)
{
    return WrapCF(value, CFGetTypeID(value) == AXUIElementGetTypeID() ? "AXUIElementQVX" : "AXValueQVX",
                  owned);
}
