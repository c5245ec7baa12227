// The setup string is our own, versioned text so that the preference file stays readable across Qt versions:
//   kalupter-page 1;size=A4;orientation=portrait;margins=36,36,36,36
// size is a Qt page-size key or "WxH" in points; margins are left,top,right,bottom in points. The parser
// accepts exactly this form; anything else leaves the setup as it was.
#include "framework/pagesetup.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <QStringList>

#include <cmath>
#include <optional>

namespace {

const QString kTag = QStringLiteral("kalupter-page 1");
// Larger than any real paper (5 m); keeps hostile numbers away from the layout code.
constexpr double kMaxPoints = 14400.0;

QString number(double value)
{
    // 'g' with enough digits keeps whole numbers short ("36") and round-trips what a person can set.
    return QString::number(value, 'g', 10);
}

std::optional<double> parseNumber(const QString& text, double minimum)
{
    // QString::toDouble is locale-independent (C locale); it also rejects blanks around the number.
    if (text.isEmpty() || text.trimmed() != text)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimum || value > kMaxPoints)
        return std::nullopt;
    return value;
}

std::optional<QPageSize> parseSize(const QString& text)
{
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto sizeId = static_cast<QPageSize::PageSizeId>(id);
        if (sizeId != QPageSize::Custom && QPageSize::key(sizeId) == text)
            return QPageSize(sizeId);
    }
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    const auto width = parseNumber(parts[0], 1.0);
    const auto height = parseNumber(parts[1], 1.0);
    if (!width || !height)
        return std::nullopt;
    const QPageSize size(QSizeF(*width, *height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!size.isValid())
        return std::nullopt;
    return size;
}

QString sizeText(const QPageSize& size)
{
    if (size.id() != QPageSize::Custom)
        return QPageSize::key(size.id());
    const QSizeF points = size.size(QPageSize::Point);
    return number(points.width()) + QLatin1Char('x') + number(points.height());
}

} // namespace

PageSetup::PageSetup()
    : layout_(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point)
{
}

QString PageSetup::setupString() const
{
    if (!layout_.isValid())
        return {};
    const QMarginsF m = layout_.margins(QPageLayout::Point);
    return kTag + QStringLiteral(";size=") + sizeText(layout_.pageSize()) + QStringLiteral(";orientation=") +
           (layout_.orientation() == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                            : QStringLiteral("portrait")) +
           QStringLiteral(";margins=") + number(m.left()) + QLatin1Char(',') + number(m.top()) +
           QLatin1Char(',') + number(m.right()) + QLatin1Char(',') + number(m.bottom());
}

bool PageSetup::setSetupString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    if (parts.size() != 4 || parts[0] != kTag)
        return false;

    std::optional<QPageSize> size;
    std::optional<QPageLayout::Orientation> orientation;
    std::optional<QMarginsF> margins;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString key = parts[i].left(eq);
        const QString value = parts[i].mid(eq + 1);
        if (key == QLatin1String("size") && !size) {
            size = parseSize(value);
            if (!size)
                return false;
        } else if (key == QLatin1String("orientation") && !orientation) {
            if (value == QLatin1String("portrait"))
                orientation = QPageLayout::Portrait;
            else if (value == QLatin1String("landscape"))
                orientation = QPageLayout::Landscape;
            else
                return false;
        } else if (key == QLatin1String("margins") && !margins) {
            const QStringList m = value.split(QLatin1Char(','));
            if (m.size() != 4)
                return false;
            double v[4];
            for (int k = 0; k < 4; ++k) {
                const auto parsed = parseNumber(m[k], 0.0);
                if (!parsed)
                    return false;
                v[k] = *parsed;
            }
            margins = QMarginsF(v[0], v[1], v[2], v[3]);
        } else {
            return false; // unknown or repeated key
        }
    }
    if (!size || !orientation || !margins)
        return false;

    // Margins that leave no printable area would make every print empty.
    QSizeF page = size->size(QPageSize::Point);
    if (*orientation == QPageLayout::Landscape)
        page.transpose();
    if (margins->left() + margins->right() >= page.width() ||
        margins->top() + margins->bottom() >= page.height())
        return false;

    const QPageLayout layout(*size, *orientation, *margins, QPageLayout::Point);
    if (!layout.isValid())
        return false;
    layout_ = layout;
    return true;
}
