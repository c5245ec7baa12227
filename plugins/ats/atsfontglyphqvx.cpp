// ATSFontGlyphQVX: the metrics and placement of one glyph of a laid-out line, as ATSUTextLayoutQVX.GlyphInfo
// fills them. Read-only; the floats are read by getters, the rest by the framework at their offsets.
#include "plugins/ats/atsshared.h"
#include <cstring>

namespace {

// Reads a float at a byte offset of the instance data, through memcpy because the record is raw
// bytes. offset + 4 must stay within the 100 bytes registered below; the highest offset used is
// 80, which ends at 84.
template <std::size_t offset> float single(ZorvaObject object, ZorvaWord)
{
    float value = 0;
    std::memcpy(&value, ATS::data<unsigned char>(object, ATSFontGlyphClass) + offset, sizeof value);
    return value;
}

#define DIRECT(name, type, offset)                                                                           \
    {                                                                                                        \
        0, name, type, 0, kZorvaDirectField, nullptr, offset, {}                                             \
    }
#define GETTER(name, offset)                                                                                 \
    {                                                                                                        \
        0, name, "single", 0, fn(single<offset>), nullptr, 0, {}                                             \
    }

// The offsets are a contract with fillGlyph in atsutextlayoutqvx.cpp. It copies the ideal metrics
// as one struct to offset 4 and the screen metrics to offset 32, so bytes 4 to 27 and 32 to 71
// must keep the field order of those structs. IdealValues and ScreenValues tell whether the block
// behind them was filled.
Zorvaproperty GlyphProperties[] = {
    DIRECT("IdealValues", "boolean", 0),
    DIRECT("ScreenValues", "boolean", 28),
    GETTER("IdealAdvanceX", 4),
    GETTER("IdealAdvanceY", 8),
    GETTER("IdealSideBearingX", 12),
    GETTER("IdealSideBearingY", 16),
    GETTER("IdealOtherSideBearingX", 20),
    GETTER("IdealOtherSideBearingY", 24),
    GETTER("ScreenDeviceAdvanceX", 32),
    GETTER("ScreenDeviceAdvanceY", 36),
    GETTER("ScreenTopLeftX", 40),
    GETTER("ScreenTopLeftY", 44),
    DIRECT("ScreenHeight", "integer", 48),
    DIRECT("ScreenWidth", "integer", 52),
    GETTER("ScreenSideBearingX", 56),
    GETTER("ScreenSideBearingY", 60),
    GETTER("ScreenOtherSideBearingX", 64),
    GETTER("ScreenOtherSideBearingY", 68),
    GETTER("DeltaY", 76),
    GETTER("IdealX", 80),
    DIRECT("ScreenX", "integer", 84),
    DIRECT("CaretX", "integer", 88),
    DIRECT("CharIndex", "integer", 92),
    DIRECT("GlyphID", "integer", 96),
    DIRECT("LayoutFlags", "integer", 72),
};

#undef DIRECT
#undef GETTER

Zorvaattribute GlyphAttributes[] = {{"Deprecated", "\"CTGlyphInfoQVX\""}};

} // namespace

// The 100 bytes end right behind the last field, GlyphID, at 96 with 4 bytes.
ZorvaclassDefinition ATSFontGlyphClass = ZorvaClass("ATSFontGlyphQVX")
                                             .dataSize(100)
                                             .properties(GlyphProperties)
                                             .attributes(GlyphAttributes);
