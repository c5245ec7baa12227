#pragma once
// What the printed reports share: one rule for making integers of positions and shares, right-aligned
// texts, the report's face, the product line and the frame drawn on every page.
#include <QString>

#include <cmath>
#include <limits>

class Graphics;

namespace ReportPage {

// Toward zero, saturated at the type's limits, NaN as 0: a fraction never moves a text by a point, and a
// huge or broken value never wraps around.
template <typename Int> Int toInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (value <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return Int(std::trunc(value));
}

inline int Int(double value)
{
    return toInteger<int>(value);
}

// The sans-serif face of every report.
QString face();

// The text ends at the edge; an empty text draws nothing.
void drawRight(Graphics& g, const QString& text, int edge, int y);

// "Erstellt mit Kalupter <version>", localized.
QString productLine();
// The product's name, its version and the copyright notice, localized: the set report's foot.
QString productLineWithCopyright();

constexpr int kLeft = 60;
constexpr int kRightMargin = 30;

// The frame of one page: the title at the top, today's date under it on the right, the page text and the
// product line at the foot above a rule. Leaves the report's face at 9 points set.
void drawFrame(Graphics& g, const QString& title, const QString& pageText, const QString& product = productLine());

} // namespace ReportPage
