#pragma once
// Conversions between doubles and the library's fixed-point numbers. A double becomes Fixed (16.16) or Fract
// (2.30) truncated toward zero; a value that does not fit the 32 bits, or NaN, is refused rather than
// clamped, so that no other value is stored silently.
#include "platform/sys/textlayout/textlayoutapi.h"

#include <cmath>
#include <cstdint>

namespace textnumbers {

inline constexpr double kFixedOne = 65536.0;
inline constexpr double kFractOne = 1073741824.0;

inline TextStatus scaled(double value, double one, std::int32_t* out)
{
    if (!out || std::isnan(value))
        return kTextParamErr;
    const double raw = std::trunc(value * one);
    if (raw < double(INT32_MIN) || raw > double(INT32_MAX))
        return kTextParamErr;
    *out = std::int32_t(raw);
    return kTextOK;
}

inline TextStatus fixedFromDouble(double value, TextFixed* out)
{
    return scaled(value, kFixedOne, out);
}
inline TextStatus fractFromDouble(double value, TextFract* out)
{
    return scaled(value, kFractOne, out);
}
inline double doubleFromFixed(TextFixed value)
{
    return double(value) / kFixedOne;
}
inline double doubleFromFract(TextFract value)
{
    return double(value) / kFractOne;
}

} // namespace textnumbers
