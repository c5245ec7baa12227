/*
 * Reaches the host's object, string and memory block functions through entries looked up by name,
 * and wraps most of them so that the ATS classes need not test for a missing entry. With no object
 * or no entry point, locking and unlocking do nothing, while the other helpers return nullptr, -1
 * or 0. The string entries have no wrapper here, so their users call get() and test the result
 * themselves.
 */
#include "plugins/ats/atsshared.h"

namespace ATS {

HostEntry<PluginNewInstanceFunc> newInstance("PluginNewInstance");
HostEntry<ZorvaLockObjectFunc> lockObject("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
HostEntry<ZorvaLockStringFunc> lockString("ZorvaLockString");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");
HostEntry<MemoryBlockGetPtrFunc> memoryBlockGetPtr("memoryBlockGetPtr");
HostEntry<MemoryBlockGetSizeFunc> memoryBlockGetSize("memoryBlockGetSize");

ZorvaObject create(const char* className)
{
    auto make = newInstance.get();
    return make ? make(className) : nullptr;
}

void lock(ZorvaObject object)
{
    if (object)
        if (auto call = lockObject.get())
            call(object);
}

void unlock(ZorvaObject object)
{
    if (object)
        if (auto call = unlockObject.get())
            call(object);
}

void* blockBytes(ZorvaObject block)
{
    if (!block)
        return nullptr;
    auto call = memoryBlockGetPtr.get();
    return call ? call(block) : nullptr;
}

std::int64_t blockSize(ZorvaObject block)
{
    if (!block)
        return -1;
    auto call = memoryBlockGetSize.get();
    return call ? call(block) : -1;
}

std::uint32_t styleHandle(ZorvaObject style)
{
    return style ? data<HandleData>(style, ATSUStyleClass)->handle : 0;
}

} // namespace ATS
