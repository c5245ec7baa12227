// ATSUTabQVX: one tab stop as values only, its position a raw 16.16 number and its type left, centre or
// right.
#include "plugins/ats/atsshared.h"

namespace {

Zorvaproperty TabProperties[] = {
    {0, "Position", "integer", 0, kZorvaDirectField, kZorvaDirectField, 0, {}},
    {0, "Type", "integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}},
};

Zorvaconstant TabConstants[] = {
    {"kLeftTab = 0", {}},
    {"kCenterTab = 1", {}},
    {"kRightTab = 2", {}},
};

Zorvaattribute TabAttributes[] = {{"Deprecated", "\"CTTextTabQVX\""}};

} // namespace

ZorvaclassDefinition ATSUTabClass = ZorvaClass("ATSUTabQVX")
                                        .dataSize(8)
                                        .properties(TabProperties)
                                        .attributes(TabAttributes)
                                        .constants(TabConstants);
