/*
 * Finds the bytes and byte length of a framework string, either by asking the host or by reading
 * the string object's own fields, as the framework version decides. Nothing is locked or copied
 * here, so the pointer is good only while the caller keeps the string alive.
 */
#include "plugins/support/rawstring.h"
#include "plugins/support/hostlink.h"

namespace {
HostEntry<StringGetCStringFunc> getCString("StringGetCString");
HostEntry<ZorvaLoadGlobalMethodFunc> loadGlobalMethod("ZorvaLoadGlobalMethod");
LenBFunc lenB = nullptr;
unsigned lenBGeneration = 0;

// The looked-up method is kept until HostLink's generation changes; a failed lookup is kept as
// null for just as long.
LenBFunc lengthMethod()
{
    if (lenBGeneration != HostLink::generation()) {
        lenBGeneration = HostLink::generation();
        auto load = loadGlobalMethod.get();
        lenB = load ? reinterpret_cast<LenBFunc>(load(nullptr, "LenB( s as string ) as integer")) : nullptr;
    }
    return lenB;
}
} // namespace

RawBytes ZorvaRawBytes(ZorvaString string, double accessorsFrom)
{
    RawBytes raw;
    if (!string)
        return raw;
    if (HostLink::frameworkVersion() >= accessorsFrom) {
        if (auto get = getCString.get())
            if (const char* bytes = get(string))
                raw.bytes = bytes;
        if (auto length = lengthMethod())
            raw.length = length(string);
        return raw;
    }
    const auto* layout = reinterpret_cast<const ZorvaStringLayout*>(string);
    if (layout->storage) {
        // The text starts one byte into the storage, and its length comes from byteLength instead
        // of a search for a terminator.
        raw.bytes = layout->storage + 1;
        raw.length = static_cast<std::int32_t>(layout->byteLength);
    }
    return raw;
}
