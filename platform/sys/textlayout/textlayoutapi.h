#pragma once
// The text-layout library's C interface: the types, attribute and control tags, status codes and the
// signature of every exported function. Callers reach the library only through dlopen/dlsym; the
// function-pointer types below are what they cast the looked-up addresses to. Nothing here needs linking.
//
// References to styles and layouts are 32-bit ids from the library's own tables; 0 is never a valid id, and
// an id is not handed out twice in one run, so a disposed or invented id is always recognised.
//
// Coordinates: points, y up like the drawing context, origin of a line at its baseline. Fixed is
// signed 16.16, Fract signed 2.30, both in 32 bits. Text is UTF-16; offsets and lengths count UTF-16 units,
// and kTextFromBeginning / kTextToEnd (all bits set) stand for the start and the end of the text.
#include <cstddef>
#include <cstdint>

extern "C" {

using TextStatus = std::int32_t;
using TextStyleRef = std::uint32_t;
using TextLayoutRef = std::uint32_t;
using TextFixed = std::int32_t;
using TextFract = std::int32_t;
using TextUnit = std::uint16_t;
using TextOffset = std::uint32_t;
using TextGlyphID = std::uint16_t;
using TextTag = std::uint32_t;

constexpr TextOffset kTextFromBeginning = 0xFFFFFFFFu;
constexpr TextOffset kTextToEnd = 0xFFFFFFFFu;

// Status codes.
enum : TextStatus {
    kTextOK = 0,
    kTextParamErr = -50,           // a missing output, an impossible size, NaN or an out-of-range number
    kTextMemFullErr = -108,        // an allocation failed
    kTextNoContextErr = -8780,     // drawing without a drawing context, or with one that is gone
    kTextNoFontErr = -8781,        // no usable font is installed
    kTextInvalidLayoutErr = -8790, // the layout id is 0, disposed or was never handed out
    kTextInvalidStyleErr = -8791,  // the style id is 0, disposed or was never handed out
    kTextInvalidRangeErr = -8792,  // an offset or length outside the text
    kTextInvalidValueErr = -8797,  // an attribute or control value that cannot be meant (a size <= 0, ...)
    kTextInvalidSizeErr = -8798,   // the value size does not fit the tag
    kTextInvalidTagErr = -8799,    // tag 0
    kTextNotSetErr = -8801,        // the attribute or control is not set; the default was handed out
    kTextNoTextErr = -8802,        // the layout has no text
    kTextCoordinateOverflowErr = -8807, // a result does not fit its 16-bit field
    kTextLineBreakInWord = -8808,       // ATSUBreakLine found no break opportunity and broke inside a word
    kTextInvalidGlyphErr = -8810,       // a glyph id the style's font does not have
};

// Style attribute tags and their value sizes.
enum : TextTag {
    kTextBoldTag = 256,                   // 1 byte, nonzero = on
    kTextItalicTag = 257,                 // 1 byte
    kTextUnderlineTag = 258,              // 1 byte
    kTextCondensedTag = 259,              // 1 byte: every advance 1 point narrower
    kTextExtendedTag = 260,               // 1 byte: every advance 1 point wider
    kTextFontTag = 261,                   // 4 bytes: a font id of the font registry
    kTextSizeTag = 262,                   // 4 bytes, Fixed points (default 12)
    kTextColorTag = 263,                  // 6 bytes: red, green, blue as uint16
    kTextLanguageTag = 264,               // 2 bytes: a language code (0 English, 2 German, ...)
    kTextVerticalCharacterTag = 265,      // 2 bytes, stored only
    kTextImposedWidthTag = 266,           // 4 bytes, Fixed: every advance takes this width; 0 = off
    kTextTrackingTag = 270,               // 4 bytes, Fixed points added to every advance
    kTextNoLigatureSplitTag = 276,        // 1 byte, stored only
    kTextNoCaretAngleTag = 277,           // 1 byte, stored only
    kTextSuppressCrossKerningTag = 278,   // 1 byte, stored only
    kTextNoOpticalAlignmentTag = 279,     // 1 byte, stored only
    kTextForceHangingTag = 280,           // 1 byte, stored only
    kTextNoSpecialJustificationTag = 281, // 1 byte, stored only
};

// Layout and line control tags and their value sizes.
enum : TextTag {
    kTextLineWidthTag = 1,          // 4 bytes, Fixed; 0 = no width (no flushing, justification or wrapping)
    kTextLineRotationTag = 2,       // 4 bytes, Fixed degrees, counterclockwise around the drawing origin
    kTextLineDirectionTag = 3,      // 1 byte: nonzero = right to left
    kTextLineJustFactorTag = 4,     // 4 bytes, Fract 0..1
    kTextLineFlushFactorTag = 5,    // 4 bytes, Fract 0 (left) .. 1 (right)
    kTextLineAscentTag = 8,         // 4 bytes, Fixed; 0 = the fonts' ascent
    kTextLineDescentTag = 9,        // 4 bytes, Fixed; 0 = the fonts' descent
    kTextLineLanguageTag = 10,      // 2 bytes
    kTextDrawingContextTag = 32767, // 4 bytes: a drawing-context id (CGContext)
};
// Any other tag is stored as given (up to kTextMaxValueSize bytes) and read back.
constexpr std::size_t kTextMaxValueSize = 256;

// Style comparison results.
enum : std::uint16_t {
    kTextStyleUnequal = 0,
    kTextStyleContains = 1,
    kTextStyleEquals = 2,
    kTextStyleContainedBy = 3
};

// A tab stop: 6 bytes, position then type (0 left, 1 centre, 2 right).
struct __attribute__((packed, aligned(2))) TextTab {
    TextFixed position;
    std::uint16_t type;
};
static_assert(sizeof(TextTab) == 6);

// The unhighlight data of ATSUSetHighlightingMethod: dataType 0 = a background colour.
struct TextUnhighlightData {
    std::uint32_t dataType;
    float red, green, blue, alpha;
};
enum : std::uint32_t { kTextInvertHighlighting = 0, kTextRedrawHighlighting = 1 };

// A rectangle of ATSUMeasureTextImage: a y-down frame in which the location's y counts downwards too.
struct TextRect {
    std::int16_t top, left, bottom, right;
};

struct TextPoint32 {
    float x, y;
};

// ATSUGetGlyphInfo's array: 8 bytes of header, then one 28-byte record per glyph in visual order.
struct TextGlyphInfo {
    TextGlyphID glyphID;
    std::uint16_t reserved;
    std::uint32_t layoutFlags; // 1 = the glyph is a fallback font's, 2 = right to left
    std::uint32_t charIndex;   // first UTF-16 unit of the glyph's cluster, counted from the buffer start
    TextStyleRef style;
    float deltaY;
    float idealX; // pen position of the glyph from the line start
    std::int16_t screenX;
    std::int16_t caretX;
};
static_assert(sizeof(TextGlyphInfo) == 28);
struct TextGlyphInfoArray {
    TextLayoutRef layout;
    std::uint32_t numGlyphs;
    TextGlyphInfo glyphs[1];
};
constexpr std::size_t kTextGlyphInfoHeaderSize = 8;

struct TextGlyphIdealMetrics { // 24 bytes
    TextPoint32 advance, sideBearing, otherSideBearing;
};
struct TextGlyphScreenMetrics { // 40 bytes, whole pixels at the style's size
    TextPoint32 deviceAdvance, topLeft;
    std::uint32_t height, width;
    TextPoint32 sideBearing, otherSideBearing;
};
static_assert(sizeof(TextGlyphIdealMetrics) == 24 && sizeof(TextGlyphScreenMetrics) == 40);

// Outline walks: each callback returns a status; a nonzero one ends the walk with that status.
using TextCubicMoveToProc = TextStatus (*)(const TextPoint32* pt, void* data);
using TextCubicLineToProc = TextStatus (*)(const TextPoint32* pt, void* data);
using TextCubicCurveToProc = TextStatus (*)(const TextPoint32* c1, const TextPoint32* c2,
                                            const TextPoint32* pt, void* data);
using TextCubicClosePathProc = TextStatus (*)(void* data);
using TextQuadraticNewPathProc = TextStatus (*)(void* data);
using TextQuadraticLineProc = TextStatus (*)(const TextPoint32* p1, const TextPoint32* p2, void* data);
using TextQuadraticCurveProc = TextStatus (*)(const TextPoint32* p1, const TextPoint32* control,
                                              const TextPoint32* p2, void* data);
using TextQuadraticClosePathProc = TextStatus (*)(void* data);

// --- Styles ---
using ATSUCreateStyleFn = TextStatus (*)(TextStyleRef* oStyle);
using ATSUDisposeStyleFn = TextStatus (*)(TextStyleRef style);
using ATSUCreateAndCopyStyleFn = TextStatus (*)(TextStyleRef style, TextStyleRef* oStyle);
using ATSUCopyAttributesFn = TextStatus (*)(TextStyleRef source, TextStyleRef destination);
using ATSUOverwriteAttributesFn = TextStatus (*)(TextStyleRef source, TextStyleRef destination);
using ATSUUnderwriteAttributesFn = TextStatus (*)(TextStyleRef source, TextStyleRef destination);
using ATSUCompareStylesFn = TextStatus (*)(TextStyleRef first, TextStyleRef second,
                                           std::uint16_t* oComparison);
using ATSUSetAttributesFn = TextStatus (*)(TextStyleRef style, std::uint32_t count, const TextTag tags[],
                                           const std::size_t sizes[], const void* const values[]);
using ATSUGetAttributeFn = TextStatus (*)(TextStyleRef style, TextTag tag, std::size_t expectedSize,
                                          void* oValue, std::size_t* oActualSize);
using ATSUSetStyleRefConFn = TextStatus (*)(TextStyleRef style, std::uint32_t refCon);
using ATSUGetStyleRefConFn = TextStatus (*)(TextStyleRef style, std::uint32_t* oRefCon);
using ATSUStyleIsEmptyFn = TextStatus (*)(TextStyleRef style, std::uint8_t* oIsEmpty);
using ATSUClearStyleFn = TextStatus (*)(TextStyleRef style);

// --- Layouts ---
using ATSUCreateTextLayoutFn = TextStatus (*)(TextLayoutRef* oLayout);
using ATSUCreateTextLayoutWithTextPtrFn = TextStatus (*)(const TextUnit* text, TextOffset offset,
                                                         TextOffset length, TextOffset totalLength,
                                                         std::uint32_t numberOfRuns,
                                                         const std::uint32_t runLengths[],
                                                         const TextStyleRef styles[], TextLayoutRef* oLayout);
using ATSUDisposeTextLayoutFn = TextStatus (*)(TextLayoutRef layout);
using ATSUCreateAndCopyTextLayoutFn = TextStatus (*)(TextLayoutRef layout, TextLayoutRef* oLayout);
using ATSUSetTextPointerLocationFn = TextStatus (*)(TextLayoutRef layout, const TextUnit* text,
                                                    TextOffset offset, TextOffset length,
                                                    TextOffset totalLength);
using ATSUGetTextLocationFn = TextStatus (*)(TextLayoutRef layout, const TextUnit** oText,
                                             std::uint8_t* oIsHandle, TextOffset* oOffset,
                                             TextOffset* oLength, TextOffset* oTotalLength);
using ATSUSetRunStyleFn = TextStatus (*)(TextLayoutRef layout, TextStyleRef style, TextOffset start,
                                         TextOffset length);
using ATSUSetLayoutControlsFn = TextStatus (*)(TextLayoutRef layout, std::uint32_t count,
                                               const TextTag tags[], const std::size_t sizes[],
                                               const void* const values[]);
using ATSUGetLayoutControlFn = TextStatus (*)(TextLayoutRef layout, TextTag tag, std::size_t expectedSize,
                                              void* oValue, std::size_t* oActualSize);
using ATSUSetLineControlsFn = TextStatus (*)(TextLayoutRef layout, TextOffset lineStart, std::uint32_t count,
                                             const TextTag tags[], const std::size_t sizes[],
                                             const void* const values[]);
using ATSUGetLineControlFn = TextStatus (*)(TextLayoutRef layout, TextOffset lineStart, TextTag tag,
                                            std::size_t expectedSize, void* oValue, std::size_t* oActualSize);
using ATSUCopyLayoutControlsFn = TextStatus (*)(TextLayoutRef source, TextLayoutRef destination);
using ATSUSetTabArrayFn = TextStatus (*)(TextLayoutRef layout, const TextTab tabs[], std::uint32_t count);
using ATSUGetTabArrayFn = TextStatus (*)(TextLayoutRef layout, std::uint32_t maxCount, TextTab oTabs[],
                                         std::uint32_t* oCount);
using ATSUSetSoftLineBreakFn = TextStatus (*)(TextLayoutRef layout, TextOffset lineBreak);
using ATSUGetSoftLineBreaksFn = TextStatus (*)(TextLayoutRef layout, TextOffset rangeStart,
                                               TextOffset rangeLength, std::uint32_t maxBreaks,
                                               TextOffset oBreaks[], std::uint32_t* oCount);
using ATSUClearSoftLineBreaksFn = TextStatus (*)(TextLayoutRef layout, TextOffset rangeStart,
                                                 TextOffset rangeLength);
using ATSUBreakLineFn = TextStatus (*)(TextLayoutRef layout, TextOffset lineStart, TextFixed lineWidth,
                                       std::uint8_t useAsSoftLineBreak, TextOffset* oLineBreak);
using ATSUMeasureTextFn = TextStatus (*)(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                         TextFixed* oBefore, TextFixed* oAfter, TextFixed* oAscent,
                                         TextFixed* oDescent);
using ATSUMeasureTextImageFn = TextStatus (*)(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                              TextFixed x, TextFixed y, TextRect* oRect);
using ATSUDrawTextFn = TextStatus (*)(TextLayoutRef layout, TextOffset offset, TextOffset length, TextFixed x,
                                      TextFixed y);
using ATSUHighlightTextFn = TextStatus (*)(TextLayoutRef layout, TextFixed x, TextFixed y, TextOffset start,
                                           TextOffset length);
using ATSUUnhighlightTextFn = ATSUHighlightTextFn;
using ATSUSetHighlightingMethodFn = TextStatus (*)(TextLayoutRef layout, std::uint32_t method,
                                                   const TextUnhighlightData* data);
using ATSUSetTextLayoutRefConFn = TextStatus (*)(TextLayoutRef layout, std::uint32_t refCon);
using ATSUGetTextLayoutRefConFn = TextStatus (*)(TextLayoutRef layout, std::uint32_t* oRefCon);
using ATSUClearLayoutCacheFn = TextStatus (*)(TextLayoutRef layout, TextOffset lineStart);
using ATSUIdleFn = TextStatus (*)(TextLayoutRef layout);
using ATSUSetTransientFontMatchingFn = TextStatus (*)(TextLayoutRef layout, std::uint8_t on);
using ATSUGetTransientFontMatchingFn = TextStatus (*)(TextLayoutRef layout, std::uint8_t* oOn);

// --- Glyphs and outlines ---
// With oInfo nil, *ioBufferSize receives the size needed; otherwise it gives the buffer's size and receives
// the bytes written.
using ATSUGetGlyphInfoFn = TextStatus (*)(TextLayoutRef layout, TextOffset offset, TextOffset length,
                                          std::size_t* ioBufferSize, TextGlyphInfoArray* oInfo);
using ATSUGlyphGetIdealMetricsFn = TextStatus (*)(TextStyleRef style, std::uint32_t count,
                                                  const TextGlyphID* glyphIDs, std::size_t stride,
                                                  TextGlyphIdealMetrics* oMetrics);
using ATSUGlyphGetScreenMetricsFn = TextStatus (*)(TextStyleRef style, std::uint32_t count,
                                                   const TextGlyphID* glyphIDs, std::size_t stride,
                                                   std::uint8_t forcingAntiAlias,
                                                   std::uint8_t antiAliasSwitch,
                                                   TextGlyphScreenMetrics* oMetrics);
// Outlines in points at the style's size, origin at the glyph origin, y up.
using ATSUGlyphGetCubicPathsFn = TextStatus (*)(TextStyleRef style, TextGlyphID glyph,
                                                TextCubicMoveToProc moveTo, TextCubicLineToProc lineTo,
                                                TextCubicCurveToProc curveTo,
                                                TextCubicClosePathProc closePath, void* data,
                                                TextStatus* oCallbackResult);
using ATSUGlyphGetQuadraticPathsFn = TextStatus (*)(TextStyleRef style, TextGlyphID glyph,
                                                    TextQuadraticNewPathProc newPath,
                                                    TextQuadraticLineProc line, TextQuadraticCurveProc curve,
                                                    TextQuadraticClosePathProc closePath, void* data,
                                                    TextStatus* oCallbackResult);

} // extern "C"

// The bundle folder and executable name under <prefix>/lib/kalupter/frameworks.
inline constexpr const char* kTextLayoutBundleName = "ApplicationServices.framework";
inline constexpr const char* kTextLayoutExecutableName = "ApplicationServices";
