/*
 * Converts a framework string to a CFString, preferring the framework's own conversion and falling
 * back to the raw bytes. The encoding is asked first because it decides the path: unknown text
 * skips the framework's conversion altogether.
 */
#include "plugins/accessibility/zvstring2cfstring.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/zvdata.h"
#include <cstring>
#include <vector>

namespace {
HostEntry<ZorvaGetStringEncodingFunc> getEncoding("ZorvaGetStringEncoding");
HostEntry<ZorvaGetStringCFStringFunc> getCFString("ZorvaGetStringCFString");

const std::uint8_t* bytesOf(const zvData& data)
{
    return reinterpret_cast<const std::uint8_t*>(data.bytes());
}
} // namespace

CFStringRef ZVString2CFString(ZorvaString string)
{
    if (!string)
        return 0;
    auto encodingOf = getEncoding.get();
    // Without the host function the text counts as MacRoman.
    const std::uint32_t encoding = encodingOf ? encodingOf(string) : kZorvaEncodingMacRoman;
    if (encoding == kZorvaEncodingUnknown) {
        // Bytes of no known encoding are read as MacRoman.
        const zvData data(string);
        return CFStringCreateWithBytes(nullptr, bytesOf(data), data.length(), kCFStringEncodingMacRoman,
                                       true);
    }
    if (auto convert = getCFString.get()) {
        CFStringRef result = HostLink::frameworkVersion() >= 2012.0 ? convert(string, 0) : 0;
        if (!result)
            result = convert(string, 0);
        if (result)
            return result;
    }
    const zvData data(string);
    if (encoding == kZorvaEncodingUTF16) {
        // The text need not sit on a 2-byte boundary.
        std::vector<UniChar> units(static_cast<std::size_t>(data.length() / 2));
        // An odd last byte is dropped: 7 bytes give 3 units, and 6 bytes are copied.
        std::memcpy(units.data(), data.bytes(), units.size() * sizeof(UniChar));
        return CFStringCreateWithCharacters(nullptr, units.data(), static_cast<CFIndex>(units.size()));
    }
    // The framework's encoding number is handed to Core Foundation unchanged.
    return CFStringCreateWithBytes(nullptr, bytesOf(data), data.length(), encoding, true);
}
