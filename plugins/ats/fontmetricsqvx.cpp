// ATSFontMetricsQVX: a font-metrics record as the font service delivers it, each value a property of its
// own that reads or writes only its float.
#include "plugins/ats/fontshared.h"
#include <cstddef>
#include <cstring>

using namespace FontPlugin;

namespace {
// Both are empty because the object acquires nothing: its record consists of plain values inside
// the instance data.
void ATSFontMetricsConstructor(ZorvaObject) {}
void ATSFontMetricsDestructor(ZorvaObject) {}

// The offset is a template argument, so each property gets a getter of its own and need not tell
// at run time which value it means. memcpy reads the four bytes without treating the record as an
// array of floats.
template <std::size_t Offset> float getMetric(ZorvaObject object, ZorvaWord)
{
    float value;
    std::memcpy(&value,
                reinterpret_cast<unsigned char*>(data<ATSFontMetrics>(object, ATSFontMetricsQVXClass)) +
                    Offset,
                sizeof value);
    return value;
}

// The counterpart of getMetric: it overwrites the four bytes at Offset in the object's own record
// and leaves the neighbouring values alone. The font itself is not affected.
template <std::size_t Offset> void setMetric(ZorvaObject object, ZorvaWord, float value)
{
    std::memcpy(reinterpret_cast<unsigned char*>(data<ATSFontMetrics>(object, ATSFontMetricsQVXClass)) +
                    Offset,
                &value, sizeof value);
}

// Builds one property entry from a name and a record field. METRIC("Ascent", ascent), with ascent
// at offset 4, yields getMetric<4> and setMetric<4>, so offsets are taken from the structure and
// not typed by hand.
#define METRIC(name, field)                                                                                  \
    {                                                                                                        \
        0, name, "single", 0, fn(getMetric<offsetof(ATSFontMetrics, field)>),                                \
            fn(setMetric<offsetof(ATSFontMetrics, field)>), 0,                                               \
        {                                                                                                    \
        }                                                                                                    \
    }

// The names are what the framework's code uses; the field beside each name alone decides which
// bytes are accessed, so the order of the entries is free.
Zorvaproperty Properties[] = {
    METRIC("Ascent", ascent),
    METRIC("Descent", descent),
    METRIC("Leading", leading),
    METRIC("AvgAdvanceWidth", avgAdvanceWidth),
    METRIC("MaxAdvanceWidth", maxAdvanceWidth),
    METRIC("MinLeftSideBearing", minLeftSideBearing),
    METRIC("MinRightSideBearing", minRightSideBearing),
    METRIC("StemWidth", stemWidth),
    METRIC("StemHeight", stemHeight),
    METRIC("CapHeight", capHeight),
    METRIC("XHeight", xHeight),
    METRIC("ItalicAngle", italicAngle),
    METRIC("UnderlinePosition", underlinePosition),
    METRIC("UnderlineThickness", underlineThickness),
};
// Fourteen floats in a row from offset 4 put the last one at 4 + 13 * 4 = 56. Padding or an extra
// field in between would stop the build here.
static_assert(offsetof(ATSFontMetrics, ascent) == 4 && offsetof(ATSFontMetrics, underlineThickness) == 56);

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

// The last float ends at byte 60, so the record's values fit within these 64 bytes.
ZorvaclassDefinition ATSFontMetricsQVXClass = ZorvaClass("ATSFontMetricsQVX")
                                                  .dataSize(64)
                                                  .constructor(ATSFontMetricsConstructor)
                                                  .destructor(ATSFontMetricsDestructor)
                                                  .properties(Properties)
                                                  .attributes(Attributes);
