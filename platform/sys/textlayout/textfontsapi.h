#pragma once
// The font functions of the text-layout library: the fonts it can use, each under the font id that the
// font attribute of a style takes (the font registry's id), their SFNT names, and the two font-manager
// functions that lead from a family and a style to a font. Like the rest of the library they are reached
// through dlopen/dlsym only; the function-pointer types below are what callers cast the addresses to.
//
// Names are the raw bytes of the font's name table with their name id, platform, encoding (as the script)
// and language. A code of kTextFontNoName (all bits set) matches any value in the searches.
#include "platform/sys/textlayout/textlayoutapi.h"
#include <cstddef>
#include <cstdint>

extern "C" {

using TextFontID = std::uint32_t;
using TextFontNameCode = std::uint32_t;
using TextFontPlatformCode = std::uint32_t;
using TextFontScriptCode = std::uint32_t;
using TextFontLanguageCode = std::uint32_t;
using FMFontFamily = std::int16_t;
using FMFontStyle = std::int16_t;
using FMFont = std::uint32_t;

constexpr std::uint32_t kTextFontNoName = 0xFFFFFFFFu;

enum : TextStatus {
    kTextInvalidFontErr = -8796, // the font id is 0, unknown or its font was deactivated
    kTextNoFontNameErr = -8809,  // no name of that index or with those codes
    kTextFMInvalidFontFamilyErr = -985,
    kTextFMInvalidFontErr = -986,
};

// Font-manager styles: bold 1, italic 2; other bits are ignored.
enum : FMFontStyle { kTextFMBold = 1, kTextFMItalic = 2 };

using ATSUFontCountFn = TextStatus (*)(std::uint32_t* count);
// Writes at most arraySize ids, in ascending order; count gets the number of fonts.
using ATSUGetFontIDsFn = TextStatus (*)(TextFontID* ids, std::uint32_t arraySize, std::uint32_t* count);
using ATSUCountFontNamesFn = TextStatus (*)(TextFontID font, std::uint32_t* count);
// With maxLength 0 or no buffer only the length is delivered; otherwise at most maxLength bytes are copied
// and actualLength still gets the whole length. Every output may be nullptr.
using ATSUGetIndFontNameFn = TextStatus (*)(TextFontID font, std::uint32_t index, std::size_t maxLength,
                                            void* name, std::size_t* actualLength, TextFontNameCode* code,
                                            TextFontPlatformCode* platform, TextFontScriptCode* script,
                                            TextFontLanguageCode* language);
using ATSUFindFontFromNameFn = TextStatus (*)(const void* name, std::size_t length, TextFontNameCode code,
                                              TextFontPlatformCode platform, TextFontScriptCode script,
                                              TextFontLanguageCode language, TextFontID* font);
using ATSUFindFontNameFn = TextStatus (*)(TextFontID font, TextFontNameCode code,
                                          TextFontPlatformCode platform, TextFontScriptCode script,
                                          TextFontLanguageCode language, std::size_t maxLength, void* name,
                                          std::size_t* actualLength, std::uint32_t* index);
using FMGetFontFromFontFamilyInstanceFn = TextStatus (*)(FMFontFamily family, FMFontStyle style, FMFont* font,
                                                         FMFontStyle* intrinsicStyle);
// The font reference of the font service (atsfont.h) for a font; 0 for none.
using FMGetATSFontRefFromFontFn = std::uint32_t (*)(FMFont font);

} // extern "C"
