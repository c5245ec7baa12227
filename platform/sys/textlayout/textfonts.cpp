// The text-layout library's font functions over the font registry (textfontsapi.h). Name tables are read
// through FreeType from the faces the registry keeps open, so a repeated look-up opens nothing.
#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/textfontsapi.h"

#include <algorithm>
#include <cstring>

#include FT_SFNT_NAMES_H
#include <fontconfig/fontconfig.h>

// C linkage and default visibility keep the plain function names in the dynamic symbol table,
// where dlsym looks them up.
#define TEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FontRegistry& fonts()
{
    return FontRegistry::upToDate();
}

// An inactive id and a face that cannot be had both give nullptr, which callers report as
// kTextInvalidFontErr. The face belongs to the registry and must not be released here.
FT_Face activeFace(TextFontID font)
{
    FontRegistry& registry = fonts();
    return registry.isActive(font) ? registry.face(font) : nullptr;
}

bool matches(std::uint32_t wanted, std::uint32_t value)
{
    return wanted == kTextFontNoName || wanted == value;
}

// FreeType stores these four fields in 16 bits while the codes have 32, so the wildcard with all
// bits set cannot collide with a real value.
bool nameMatches(const FT_SfntName& name, TextFontNameCode code, TextFontPlatformCode platform,
                 TextFontScriptCode script, TextFontLanguageCode language)
{
    return matches(code, name.name_id) && matches(platform, name.platform_id) &&
           matches(script, name.encoding_id) && matches(language, name.language_id);
}

// The length is reported before and apart from the copy, so a caller can ask for the size first. A
// name of 24 bytes with maxLength 10 copies 10 bytes and reports 24. The bytes are raw and get no
// terminating zero.
void deliver(const FT_SfntName& name, std::size_t maxLength, void* buffer, std::size_t* actualLength)
{
    if (actualLength)
        *actualLength = name.string_len;
    if (buffer && maxLength > 0 && name.string)
        std::memcpy(buffer, name.string, std::min<std::size_t>(maxLength, name.string_len));
}

} // namespace

TEXT_EXPORT TextStatus ATSUFontCount(std::uint32_t* count)
{
    if (!count)
        return kTextParamErr;
    *count = std::uint32_t(fonts().activeFonts().size());
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUGetFontIDs(TextFontID* ids, std::uint32_t arraySize, std::uint32_t* count)
{
    // nullptr is accepted with arraySize 0, which makes the call a pure count.
    if (!ids && arraySize > 0)
        return kTextParamErr;
    const std::vector<std::uint32_t>& active = fonts().activeFonts();
    // With room for 3 ids and 5 active fonts, 3 are written and count becomes 5, so a caller can
    // tell that its array was too short.
    const std::size_t n = std::min<std::size_t>(arraySize, active.size());
    if (n)
        std::copy_n(active.begin(), n, ids);
    if (count)
        *count = std::uint32_t(active.size());
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUCountFontNames(TextFontID font, std::uint32_t* count)
{
    if (!count)
        return kTextParamErr;
    *count = 0;
    FT_Face face = activeFace(font);
    if (!face)
        return kTextInvalidFontErr;
    *count = FT_Get_Sfnt_Name_Count(face);
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUGetIndFontName(TextFontID font, std::uint32_t index, std::size_t maxLength,
                                          void* name, std::size_t* actualLength, TextFontNameCode* code,
                                          TextFontPlatformCode* platform, TextFontScriptCode* script,
                                          TextFontLanguageCode* language)
{
    // Cleared before any check, so a failed call reports length 0. The code outputs are written
    // only on success.
    if (actualLength)
        *actualLength = 0;
    FT_Face face = activeFace(font);
    if (!face)
        return kTextInvalidFontErr;
    FT_SfntName entry{};
    // The index is compared with the count first, so FreeType is asked only for entries that
    // exist.
    if (index >= FT_Get_Sfnt_Name_Count(face) || FT_Get_Sfnt_Name(face, index, &entry) != 0)
        return kTextNoFontNameErr;
    deliver(entry, maxLength, name, actualLength);
    if (code)
        *code = entry.name_id;
    if (platform)
        *platform = entry.platform_id;
    if (script)
        *script = entry.encoding_id;
    if (language)
        *language = entry.language_id;
    return kTextOK;
}

TEXT_EXPORT TextStatus ATSUFindFontFromName(const void* name, std::size_t length, TextFontNameCode code,
                                            TextFontPlatformCode platform, TextFontScriptCode script,
                                            TextFontLanguageCode language, TextFontID* font)
{
    if (!font)
        return kTextParamErr;
    *font = 0;
    if (!name && length > 0)
        return kTextParamErr;
    FontRegistry& registry = fonts();
    // The first match in the registry's order wins when several fonts carry the name.
    for (std::uint32_t id : registry.activeFonts()) {
        FT_Face face = registry.face(id);
        if (!face)
            continue;
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName entry{};
            // An entry that cannot be read is passed over and the search goes on with the next.
            if (FT_Get_Sfnt_Name(face, i, &entry) != 0 ||
                !nameMatches(entry, code, platform, script, language))
                continue;
            // The bytes are compared exactly, without folding case or converting encodings, so the
            // caller passes them as the name table stores them: "Sans" in UTF-16BE is 8 bytes. The
            // lengths are compared first to keep memcmp inside the entry, and length 0 matches an
            // empty entry without touching name, which may then be nullptr.
            if (entry.string_len == length && (length == 0 || std::memcmp(entry.string, name, length) == 0)) {
                *font = id;
                return kTextOK;
            }
        }
    }
    return kTextInvalidFontErr;
}

TEXT_EXPORT TextStatus ATSUFindFontName(TextFontID font, TextFontNameCode code, TextFontPlatformCode platform,
                                        TextFontScriptCode script, TextFontLanguageCode language,
                                        std::size_t maxLength, void* name, std::size_t* actualLength,
                                        std::uint32_t* index)
{
    if (actualLength)
        *actualLength = 0;
    FT_Face face = activeFace(font);
    if (!face)
        return kTextInvalidFontErr;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName entry{};
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || !nameMatches(entry, code, platform, script, language))
            continue;
        deliver(entry, maxLength, name, actualLength);
        // The index counts all entries of the face, not just the matching ones, so it can be
        // handed to ATSUGetIndFontName.
        if (index)
            *index = i;
        return kTextOK;
    }
    return kTextNoFontNameErr;
}

TEXT_EXPORT TextStatus FMGetFontFromFontFamilyInstance(FMFontFamily family, FMFontStyle style, FMFont* font,
                                                       FMFontStyle* intrinsicStyle)
{
    if (!font)
        return kTextParamErr;
    *font = 0;
    if (intrinsicStyle)
        *intrinsicStyle = 0;
    FontRegistry& registry = fonts();
    // Family numbers travel as 16 bits; the registry keeps them below 65536.
    const std::uint32_t familyRef = std::uint16_t(family);
    // A family above 32767 arrives negative: 40000 comes in as -25536, and the unsigned cast has
    // turned it back into 40000 before this test.
    if (!registry.isActiveFamily(familyRef))
        return kTextFMInvalidFontFamilyErr;
    const bool bold = style & kTextFMBold;
    const bool italic = style & kTextFMItalic;
    // The face fontconfig's weight, slant and width put nearest to the style at normal width: for style 0
    // the family's regular face, never a light or condensed one while the regular face is there.
    const std::uint32_t best =
        registry.nearestFace(familyRef, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR,
                             italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN, FC_WIDTH_NORMAL);
    *font = best;
    // Reports what the face itself has, not what was asked for. A request for bold italic that
    // ends at a face which is only bold returns 1, so the caller can see that italic is missing.
    if (intrinsicStyle)
        *intrinsicStyle = FMFontStyle((registry.isBold(best) ? kTextFMBold : 0) |
                                      (registry.isItalic(best) ? kTextFMItalic : 0));
    return kTextOK;
}

// Font and font reference are the same number, so this only filters: an id that is not active
// gives 0.
TEXT_EXPORT std::uint32_t FMGetATSFontRefFromFont(FMFont font)
{
    return fonts().isActive(font) ? font : 0;
}
