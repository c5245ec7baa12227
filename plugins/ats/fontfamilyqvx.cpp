// ATSFontFamilyQVX: one font family: its names, encoding, generation and the font of a style.
#include "plugins/ats/fontbinding.h"
#include "plugins/ats/fontshared.h"
#include "plugins/support/unicodestring.h"
#include <cstring>

using namespace FontPlugin;

namespace {
// The instance data of the Core Foundation object classes: Handle, Lasterror and the tag "ZVCF".
constexpr std::size_t kCFObjectDataOffset = kZorvaObjectHeaderSize;
// The bytes 5A 56 43 46 are the ASCII codes of Z, V, C and F, read from the highest byte down; the
// tag is compared as one 32-bit number.
constexpr std::uint32_t kCFObjectTag = 0x5A564346;

ReferenceData* familyData(ZorvaObject object)
{
    return data<ReferenceData>(object, ATSFontFamilyQVXClass);
}

// A family reference is a plain number kept in Handle, so it is converted by a cast and nothing
// has to be retained or released for it.
ATSFontFamilyRef familyOf(ZorvaObject object)
{
    return static_cast<ATSFontFamilyRef>(familyData(object)->handle);
}

// Does nothing, whatever Release holds: the object only carries the number of the family and owns
// no resource behind it.
void ATSFontFamilyDestructor(ZorvaObject) {}

ZorvaString getQuickDrawName(ZorvaObject object, ZorvaWord)
{
    ReferenceData* d = familyData(object);
    d->lasterror = -1;
    // A Pascal string: one length byte and at most 255 characters, which is why 256 bytes are
    // enough for a name of the greatest length.
    unsigned char name[256] = {};
    d->lasterror = ATSFontFamilyGetQuickDrawName(familyOf(object), name);
    if (d->lasterror != 0)
        return nullptr;
    // The first byte is the length and the text starts after it: for "Geneva" name[0] is 6 and the
    // characters are name[1] to name[6]. They are in the family's own encoding, so that encoding
    // goes along to the conversion.
    return ZorvaBuildUnicodeString(name + 1, name[0], ATSFontFamilyGetEncoding(familyOf(object)));
}

// Gives the name as a Core Foundation object instead of a framework string. The result is nil when
// the call fails, when no name is delivered, or when no suitable object can be made; Lasterror
// tells only about the call.
ZorvaObject getName(ZorvaObject object, ZorvaWord)
{
    ReferenceData* d = familyData(object);
    d->lasterror = -1;
    CFStringRef name = 0;
    d->lasterror = ATSFontFamilyGetName(familyOf(object), 0, &name);
    ZorvaObject result = nullptr;
    if (d->lasterror == 0 && name) {
        // The more specific class is tried first; the general object class serves when that one
        // cannot be instantiated.
        result = newInstance("CFStringQVX");
        if (!result)
            result = newInstance("CFObjectQVX");
        if (result) {
            auto* fields = reinterpret_cast<unsigned char*>(result) + kCFObjectDataOffset;
            // The tag at offset 8 shows that the new object really has the expected layout.
            // Without this check the handle could be written into an object whose data means
            // something else.
            std::uint32_t tag = 0;
            std::memcpy(&tag, fields + 8, sizeof tag);
            if (tag == kCFObjectTag) {
                std::memcpy(fields + 8, &kCFObjectTag, sizeof tag);
                // The object gets a reference of its own, because the one held here is given up at
                // the end of the function.
                const std::uint32_t handle = CFRetain(name);
                std::memcpy(fields, &handle, sizeof handle);
            } else {
                // The new object is given back, since nobody else will receive it.
                unlockObject(result);
                result = nullptr;
            }
        }
    }
    if (name)
        CFRelease(name);
    return result;
}

std::int32_t getEncoding(ZorvaObject object, ZorvaWord)
{
    // The encoding call returns no status, so success is recorded beforehand.
    familyData(object)->lasterror = 0;
    return static_cast<std::int32_t>(ATSFontFamilyGetEncoding(familyOf(object)));
}

std::int32_t getGenerationCount(ZorvaObject object, ZorvaWord)
{
    familyData(object)->lasterror = 0;
    return static_cast<std::int32_t>(ATSFontFamilyGetGeneration(familyOf(object)));
}

ZorvaObject ATSFontFamilyQVX_Font(ZorvaObject object, std::int32_t quickDrawStyle)
{
    // Lasterror stays -1 whatever follows: the font-manager functions report no status here.
    familyData(object)->lasterror = -1;
    // Both functions are needed for one answer, family to font and font to reference, so both are
    // fetched before either is called.
    auto fromFamily = FONT_FN(FMGetFontFromFontFamilyInstance);
    auto toReference = FONT_FN(FMGetATSFontRefFromFont);
    if (!fromFamily || !toReference)
        return nullptr;
    FMFont font = 0;
    FMFontStyle intrinsic = 0;
    // Family and style are 16-bit values for the font manager, so only the low half is passed on:
    // a style of 0x00010001 arrives as 1. The intrinsic style is received but not used.
    if (fromFamily(static_cast<FMFontFamily>(familyOf(object) & 0xFFFF),
                   static_cast<FMFontStyle>(quickDrawStyle & 0xFFFF), &font, &intrinsic) != 0)
        return nullptr;
    const ATSFontRef reference = toReference(font);
    return reference ? newFont(reference) : nullptr;
}

Zorvaproperty Properties[] = {
    FONT_REFERENCE_PROPERTY_HANDLE,
    FONT_REFERENCE_PROPERTY_LASTERROR,
    FONT_REFERENCE_PROPERTY_RELEASE,
    {0, "QuickDrawName", "String", 0, fn(getQuickDrawName), nullptr, 0, {}},
    {0, "Name", "CFStringQVX", 0, fn(getName), nullptr, 0, {}},
    {0, "Encoding", "integer", 0, fn(getEncoding), nullptr, 0, {}},
    {0, "GenerationCount", "integer", 0, fn(getGenerationCount), nullptr, 0, {}},
};

// The declaration text and the function must agree: one integer parameter after the object, and an
// object as the result.
Zorvamethod Methods[] = {
    {fn(ATSFontFamilyQVX_Font), nullptr, "Font(QuickDrawStyle as integer) as ATSFontQVX", 0, {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

ZorvaclassDefinition ATSFontFamilyQVXClass = ZorvaClass("ATSFontFamilyQVX")
                                                 .dataSize(12)
                                                 .destructor(ATSFontFamilyDestructor)
                                                 .properties(Properties)
                                                 .methods(Methods)
                                                 .attributes(Attributes);
