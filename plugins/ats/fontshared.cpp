/*
 * Turns what the font service hands out, references and raw name bytes, into framework objects and
 * strings. An iterator's reference is kept in Handle, and each step passes it back to the service
 * and wraps the reference it yields in a new object. Framework functions are looked up by name
 * when needed; if one is not found, object creation gives nil and locking or unlocking does
 * nothing. Service statuses go to Lasterror, which is set to -1 before each call.
 */
#include "plugins/ats/fontshared.h"
#include "platform/sys/syshandles.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/unicodestring.h"
#include <bit>
#include <memory>
#include <new>

namespace {
HostEntry<PluginNewInstanceFunc> pluginNewInstance("PluginNewInstance");
HostEntry<ZorvaLockStringFunc> unlockStringEntry("ZorvaUnlockString");
HostEntry<ZorvaLockObjectFunc> lockObjectEntry("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObjectEntry("ZorvaUnlockObject");
} // namespace

namespace FontPlugin {

ZorvaObject newInstance(const char* className)
{
    auto make = pluginNewInstance.get();
    return make ? make(className) : nullptr;
}

namespace {
// Handle is a signed field, so a reference of 4294967295 is stored as -1; casting it back to
// unsigned restores the same bits. The data is written only if the framework made an object.
ZorvaObject newReference(const ZorvaclassDefinition& record, std::uint32_t reference, bool release)
{
    ZorvaObject object = newInstance(record.name);
    if (object) {
        auto* d = data<ReferenceData>(object, record);
        d->handle = static_cast<std::int32_t>(reference);
        d->release = release;
    }
    return object;
}
} // namespace

ZorvaObject newFont(ATSFontRef font)
{
    return newReference(ATSFontQVXClass, font, false);
}

ZorvaObject newFamily(ATSFontFamilyRef family)
{
    return newReference(ATSFontFamilyQVXClass, family, true);
}

// Handle is overwritten even on failure, with 0 if the service set no iterator. Release is not
// touched, so ownership is left to the caller.
void startIterator(ReferenceData* d, IteratorStart create)
{
    d->lasterror = -1;
    std::uint32_t iterator = 0;
    d->lasterror = create(kATSFontContextUnspecified, nullptr, nullptr, 0, &iterator);
    d->handle = static_cast<std::int32_t>(iterator);
}

// The service gets a local copy of the iterator, so Handle keeps its value whatever the call
// writes there.
void resetIterator(ReferenceData* d, IteratorStart reset)
{
    d->lasterror = -1;
    std::uint32_t iterator = static_cast<std::uint32_t>(d->handle);
    d->lasterror = reset(kATSFontContextUnspecified, nullptr, nullptr, 0, &iterator);
}

// The status that ends the iteration stays in Lasterror, where the caller can tell the end from
// another failure.
ZorvaObject nextOfIterator(ReferenceData* d, IteratorNext next, ZorvaObject (*make)(std::uint32_t))
{
    d->lasterror = -1;
    std::uint32_t reference = 0;
    d->lasterror = next(static_cast<std::uint32_t>(d->handle), &reference);
    return d->lasterror == 0 && reference ? make(reference) : nullptr;
}

std::uint32_t nameEncoding(std::int32_t platform, std::int32_t script, std::int32_t language)
{
    if (platform == 0 || platform == 3)
        return kZorvaEncodingUTF16;
    if (platform == 1) {
        TextEncoding encoding = kTextEncodingMacRoman;
        if (GetTextEncodingFromScriptInfo(static_cast<ScriptCode>(script), static_cast<LangCode>(language),
                                          -128, &encoding) == 0)
            return encoding;
        return kZorvaEncodingMacRoman;
    }
    return kZorvaEncodingUnknown;
}

ZorvaString nameString(const void* bytes, std::size_t length, std::int32_t platform, std::int32_t script,
                       std::int32_t language)
{
    const std::uint32_t encoding = nameEncoding(platform, script, language);
    if (encoding != kZorvaEncodingUTF16 || std::endian::native == std::endian::big)
        return ZorvaBuildUnicodeString(bytes, static_cast<std::int64_t>(length), encoding);
    // The name table holds UTF-16 big-endian; the framework reads code 256 in the machine's order.
    const std::size_t units = length / 2;
    // The spare unit is never filled or counted in the length passed on.
    std::unique_ptr<char16_t[]> native(new (std::nothrow) char16_t[units + 1]);
    if (!native)
        return nullptr;
    const auto* b = static_cast<const unsigned char*>(bytes);
    // Bytes 0x00 0x41 become the unit 0x0041. An odd last byte is dropped: 5 bytes give 2 units,
    // passed on as 4 bytes.
    for (std::size_t i = 0; i < units; ++i)
        native[i] = static_cast<char16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    return ZorvaBuildUnicodeString(native.get(), static_cast<std::int64_t>(units * 2), kZorvaEncodingUTF16);
}

std::uint32_t stringId(ZorvaString string)
{
    return Sys::idOf(string);
}

ZorvaString stringFromId(std::uint32_t id)
{
    return Sys::stringFromId(id);
}

void unlockString(ZorvaString string)
{
    if (string)
        if (auto unlock = unlockStringEntry.get())
            unlock(string);
}

// Each lock needs a matching unlockObject; the notification callback holds the object this way
// while its Changed handler runs.
void lockObject(ZorvaObject object)
{
    if (object)
        if (auto lock = lockObjectEntry.get())
            lock(object);
}

void unlockObject(ZorvaObject object)
{
    if (object)
        if (auto unlock = unlockObjectEntry.get())
            unlock(object);
}

} // namespace FontPlugin
