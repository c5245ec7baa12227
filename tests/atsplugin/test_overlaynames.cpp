// Project names as people and programs write them go through the overlay's text path without harm: each is
// measured to a finite width and drawn into a picture, and only a name with something to show leaves ink.
#include "atsfixture.h"
#include "platform/sys/cgcontext.h"
#include "tracking/pausenoverlaytext.h"
#include <QImage>
#include <cmath>

using namespace ats;

namespace {

TEST(OverlayNames, AwkwardNamesAreMeasuredAndDrawnWithoutHarm)
{
    ASSERT_TRUE(loadPlugin());
    const struct {
        QString name;
        bool ink;
    } cases[] = {
        {QString(), false},
        {QString(1000, QLatin1Char('W')), true},
        {QStringLiteral("Relaunch \U0001F680 Website"), true},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"), true}, // Hebrew, Arabic
        {QStringLiteral("Cafe\u0301 Zu\u0308rich"), true},                                 // combining marks
        {QStringLiteral("Spalte\tSpalte\tSpalte"), true},
        {QStringLiteral("Zeile 1\nZeile 2\r\u0007"), true},
        {QStringLiteral("\u0001\u0002\u001F"), false}, // control characters only: nothing to see
        {QStringLiteral("\U000F0000\uE000"), true},    // private use: no font has them, boxes are drawn
        {QStringLiteral("\xD800 lone surrogate"), true},
    };
    QImage image(2000, 156, QImage::Format_ARGB32_Premultiplied);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.left(40).toStdString());
        const PausenOverlayText::Metrics m = PausenOverlayText::measure(c.name);
        EXPECT_TRUE(std::isfinite(m.after));
        EXPECT_GE(m.after, 0);
        image.fill(Qt::transparent);
        const std::uint32_t context = CGContext::create(&image);
        PausenOverlayText::draw(context, c.name, 10, 54);
        CGContext::release(context);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qAlpha(image.pixel(x, y)) > 0;
        if (c.ink)
            EXPECT_GT(ink, 0);
        else
            EXPECT_EQ(ink, 0);
    }
}

} // namespace
