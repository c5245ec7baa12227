/*
 * Locks a framework string, notes where its bytes are and how many there are, and unlocks it on
 * destruction. The pointer from bytes() must not be used after that.
 */
#include "plugins/support/zvdata.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/rawstring.h"

namespace {
HostEntry<ZorvaLockStringFunc> lockString("ZorvaLockString");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");
constexpr double accessorsFrom = 2016.0;
} // namespace

zvData::zvData(ZorvaString string)
{
    // A null string leaves bytes() null with length 0, unlike a string without storage, which
    // reads as "".
    if (!string)
        return;
    string_ = string;
    // Locked before the bytes are looked up, because bytes_ points into the string instead of a
    // copy.
    if (auto lock = lockString.get())
        lock(string_);
    const RawBytes raw = ZorvaRawBytes(string_, accessorsFrom);
    bytes_ = raw.bytes;
    length_ = raw.length;
}

zvData::~zvData()
{
    if (string_)
        if (auto unlock = unlockString.get())
            unlock(string_);
    string_ = nullptr;
    bytes_ = nullptr;
    length_ = 0;
}
