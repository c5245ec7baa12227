/*
 * Holds the texts and drawing steps that report pages have in common. drawFrame sets face and size
 * before each text because drawRight takes the starting point from the width the same Graphics
 * reports.
 */
#include "core/reportpage.h"
#include "core/localizationmodule.h"
#include "framework/clock.h"
#include "framework/graphics.h"

#include <QLocale>

namespace ReportPage {

QString face()
{
    return QStringLiteral("DejaVu Sans");
}

void drawRight(Graphics& g, const QString& text, int edge, int y)
{
    // A fractional start is cut: with edge 565 and a width of 100.4, 464.6 becomes 464.
    if (!text.isEmpty())
        g.drawString(text, Int(edge - g.stringWidth(text)), y);
}

QString productLine()
{
    return LocalizationModule::GetLocalized(QStringLiteral("Erstellt mit Kalupter $1"),
                                            QStringLiteral(KALUPTER_VERSION));
}

QString productLineWithCopyright()
{
    return LocalizationModule::GetLocalized(QStringLiteral("Kalupter $1 \u2013 \u00A9 2026 die Kalupter-Entwickler"),
                                            QStringLiteral(KALUPTER_VERSION));
}

void drawFrame(Graphics& g, const QString& title, const QString& pageText, const QString& product)
{
    const int W = g.width();
    const int H = g.height();

    g.setTextFont(face());
    g.setTextSize(14);
    g.drawString(title, kLeft, 80);

    g.setTextSize(10);
    drawRight(g, QLocale().toString(Clock::now().date(), QLocale::LongFormat), W - kRightMargin, 100);
    drawRight(g, pageText, W - kRightMargin, H - 50);

    g.setTextSize(9);
    g.drawString(product, kLeft, H - 50);
    // The rule lies 15 above the y of both foot texts and spans the same margins as they do.
    g.drawLine(kLeft, H - 65, W - kRightMargin, H - 65);
}

} // namespace ReportPage
