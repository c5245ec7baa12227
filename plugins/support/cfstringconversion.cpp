/*
 * Converts text between the host's strings and CFStrings. On the way to a CFString the string's
 * encoding picks the path: unknown encodings are read as raw bytes, others go to the host's
 * converter first and are built from the bytes only if it gives nothing. On the way back the text
 * passes through a zero-terminated UTF-8 buffer, on the stack for short strings and on the heap
 * for longer ones.
 */
#include "plugins/support/cfstringconversion.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/unicodestring.h"
#include "plugins/support/zvdata.h"
#include <cstring>
#include <memory>
#include <new>

namespace {
HostEntry<ZorvaGetStringEncodingFunc> getStringEncoding("ZorvaGetStringEncoding");
HostEntry<ZorvaGetStringCFStringFunc> getStringCFString("ZorvaGetStringCFString");

// The longest text for the stack buffer: 99 units at 6 bytes are 594, within the 600 offered.
constexpr CFIndex kFixedUnits = 99;
constexpr CFIndex kFixedBuffer = 601; // 6 bytes per unit and a terminator
constexpr CFIndex kBytesPerUnit = 6;
} // namespace

CFStringRef ZVString2CFString(ZorvaString string)
{
    if (!string)
        return 0;
    auto encodingOf = getStringEncoding.get();
    const std::uint32_t encoding = encodingOf ? encodingOf(string) : 0;
    if (encoding == kZorvaEncodingUnknown) {
        const zvData raw(string);
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const std::uint8_t*>(raw.bytes()),
                                       raw.length(), kZorvaEncodingMacRoman, true);
    }
    if (auto toCF = getStringCFString.get()) {
        // Newer frameworks answer at once; the second call is for older ones that fill their cache first.
        CFStringRef converted = HostLink::frameworkVersion() >= 2012.0 ? toCF(string, 0) : 0;
        if (!converted)
            converted = toCF(string, 0);
        if (converted)
            return converted;
    }
    const zvData raw(string);
    if (encoding == kZorvaEncodingUTF16) {
        const CFIndex units = raw.length() / 2;
        // The copy gives the units proper alignment, which the raw bytes need not have. An odd
        // length drops its last byte: 7 bytes make 3 units.
        std::unique_ptr<UniChar[]> aligned(new (std::nothrow) UniChar[std::size_t(units) + 1]);
        if (!aligned)
            return 0;
        if (units > 0)
            std::memcpy(aligned.get(), raw.bytes(), std::size_t(units) * sizeof(UniChar));
        return CFStringCreateWithCharacters(nullptr, aligned.get(), units);
    }
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const std::uint8_t*>(raw.bytes()), raw.length(),
                                   encoding, true);
}

ZorvaString CFString2ZVString(CFStringRef string)
{
    if (!string)
        return nullptr;
    const CFIndex units = CFStringGetLength(string);
    if (units < 1)
        return nullptr;
    char fixed[kFixedBuffer] = {};
    std::unique_ptr<char[]> allocated;
    char* buffer = fixed;
    CFIndex size = kFixedBuffer - 1;
    if (units > kFixedUnits) {
        // At the limit, 268435456 units at 6 bytes are 1610612736 bytes, which still fits a signed
        // 32-bit length.
        if (units > (CFIndex(1) << 28))
            return nullptr; // more bytes than a framework string holds
        // UTF-8 needs at most 3 bytes per UTF-16 unit, so the terminator fits too: 100 units get
        // 600 bytes and use at most 301.
        size = units * kBytesPerUnit;
        allocated.reset(new (std::nothrow) char[std::size_t(size)]());
        if (!allocated)
            return nullptr;
        buffer = allocated.get();
    }
    if (!CFStringGetCString(string, buffer, size, kZorvaEncodingUTF8))
        return nullptr;
    return ZorvaBuildUnicodeString(buffer, static_cast<std::int64_t>(std::strlen(buffer)),
                                   kZorvaEncodingUTF8);
}
