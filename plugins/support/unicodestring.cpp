/*
 * Turns bytes of a stated encoding into framework strings. UTF-16 and UTF-32 go through an
 * intermediate string that toUTF8 converts and gives back, while other encodings keep their bytes
 * and are only marked with the encoding. UTF-32 is first rewritten as UTF-16 here when the
 * framework is too old to take it. ZorvaBuildUnicodeString turns C++ exceptions into framework
 * ones, and missing host functions or refused input lead to a null string.
 */
#include "plugins/support/unicodestring.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/raiseexception.h"
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace {
HostEntry<ZorvaBuildStringFunc> buildString("ZorvaBuildString");
HostEntry<ZorvaBuildStringWithEncodingFunc> buildStringWithEncoding("ZorvaBuildStringWithEncoding");
HostEntry<ZorvaSetStringEncodingFunc> setStringEncoding("ZorvaSetStringEncoding");
HostEntry<ZorvaConvertStringFunc> convertString("ZorvaConvertString");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");

// Frameworks from these versions on take an encoding when building a string.
constexpr double buildsWithEncodingFrom = 2012.0;
// Versions from 2012.0 up to this one take an encoding but are still given UTF-32 input as UTF-16.
constexpr double buildsUTF32From = 2013.0;
// Inputs up to this many bytes convert in a buffer on the stack.
constexpr std::size_t stackInputLimit = 799;

bool allASCII(const unsigned char* bytes, std::int64_t length)
{
    for (std::int64_t i = 0; i < length; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}

// The intermediate string made UTF-8; the intermediate is given back.
ZorvaString toUTF8(ZorvaString intermediate)
{
    if (!intermediate)
        return nullptr;
    ZorvaString result = nullptr;
    if (auto convert = convertString.get())
        result = convert(intermediate, kZorvaEncodingUTF8);
    // The intermediate is unlocked even when there is no converter or the conversion fails, so the
    // caller must not touch it after this call.
    if (auto unlock = unlockString.get())
        unlock(intermediate);
    return result;
}

ZorvaString buildFromUTF32(const void* bytes, std::int64_t length)
{
    if (HostLink::frameworkVersion() >= buildsUTF32From) {
        auto build = buildStringWithEncoding.get();
        return build ? toUTF8(build(bytes, static_cast<std::uint32_t>(length), kZorvaEncodingUTF32))
                     : nullptr;
    }
    const auto inputBytes = static_cast<std::size_t>(length);
    // Each code point needs up to two units, plus one for the terminator: 8 bytes are 2 code
    // points and need 5 units. The stack buffer follows the same formula, so 799 bytes give 199
    // code points and 399 units.
    const std::size_t unitCount = inputBytes / 4 * 2 + 1;
    char16_t stackUnits[stackInputLimit / 4 * 2 + 1];
    std::unique_ptr<char16_t[]> heapUnits;
    char16_t* units = stackUnits;
    if (inputBytes > stackInputLimit) {
        heapUnits.reset(new (std::nothrow) char16_t[unitCount]);
        if (!heapUnits)
            return nullptr;
        units = heapUnits.get();
    }
    // The bytes may sit at any address; the code points are read from an aligned copy one by one.
    const auto* input = static_cast<const unsigned char*>(bytes);
    std::size_t written = 0;
    // One to three bytes left over at the end are ignored: 10 bytes give two code points.
    for (std::size_t i = 0; i + 4 <= inputBytes; i += 4) {
        std::uint32_t codePoint;
        std::memcpy(&codePoint, input + i, 4);
        // The count is in bytes, so half of it is the next free unit. Each call ends its output
        // with a 0 unit that the next one overwrites: after "A" written is 2, and a following
        // U+1F600 starts at unit 1 and brings it to 6.
        written += ZorvaUTF32ToUTF16(&codePoint, 4, units + written / 2);
    }
    // Needed when the loop did not run, since the buffer starts uninitialised; a written count of
    // 0 then makes the UTF-16 builder return none.
    units[written / 2] = 0;
    return ZorvaBuildUnicodeStringUTF16(units, static_cast<std::int64_t>(written));
}

ZorvaString build(const void* bytes, std::int64_t length, std::uint32_t encoding)
{
    // The upper limit also keeps the later casts of the length to 32 bits exact.
    if (!bytes || length < 1 || length > INT_MAX)
        return nullptr;
    switch (encoding) {
    case kZorvaEncodingMacRoman:
    case kZorvaEncodingWindowsLatin1:
    case kZorvaEncodingUnknown:
        if (allASCII(static_cast<const unsigned char*>(bytes), length))
            encoding = kZorvaEncodingASCII;
        break;
    case kZorvaEncodingUTF16:
        return ZorvaBuildUnicodeStringUTF16(bytes, length);
    case kZorvaEncodingUTF32:
        return buildFromUTF32(bytes, length);
    default:
        break;
    }
    // The remaining encodings are built from the bytes as they are and marked afterwards, with no
    // conversion; if the marking function is missing, the string is returned unmarked.
    auto make = buildString.get();
    ZorvaString string = make ? make(bytes, static_cast<std::uint32_t>(length)) : nullptr;
    if (!string)
        return nullptr;
    if (auto setEncoding = setStringEncoding.get())
        setEncoding(string, encoding);
    return string;
}
} // namespace

std::size_t ZorvaUTF32ToUTF16(const std::uint32_t* codePoints, std::size_t byteLength, char16_t* units)
{
    char16_t* out = units;
    for (std::size_t i = 0; i < byteLength / 4; ++i) {
        const std::uint32_t c = codePoints[i];
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Values above 0xFFFF become a surrogate pair. For U+1F600, subtracting 0x10000 leaves
        // 0xF600, whose upper part 0x3D gives 0xD83D, and the low ten bits 0x200 give 0xDE00. The
        // low half can use c directly because 0x10000 has no bits there.
        if (c <= 0xFFFF) {
            *out++ = static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = 0xFFFD;
        }
    }
    *out = 0;
    return static_cast<std::size_t>(out - units) * sizeof(char16_t);
}

ZorvaString ZorvaBuildUnicodeString(const void* bytes, std::int64_t length, std::uint32_t encoding)
{
    try {
        return build(bytes, length, encoding);
    } catch (...) {
        RaiseCurrentStdException();
        return nullptr;
    }
}

ZorvaString ZorvaBuildUnicodeStringUTF16(const void* units, std::int64_t byteLength)
{
    if (!units || byteLength < 1 || byteLength > INT_MAX)
        return nullptr;
    const auto length = static_cast<std::uint32_t>(byteLength);
    ZorvaString intermediate = nullptr;
    // The version alone picks the way: from 2012.0 on, a missing encoding-aware builder means no
    // string, and the older builder is not tried.
    if (HostLink::frameworkVersion() >= buildsWithEncodingFrom) {
        if (auto build = buildStringWithEncoding.get())
            intermediate = build(units, length, kZorvaEncodingUTF16);
    } else if (auto make = buildString.get()) {
        intermediate = make(units, length);
        if (intermediate)
            if (auto setEncoding = setStringEncoding.get())
                setEncoding(intermediate, kZorvaEncodingUTF16);
    }
    return toUTF8(intermediate);
}
