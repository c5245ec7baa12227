// The break overlay's two lines drawn through the text plug-in: "Pause" in 224/0/122 and the project name in
// 129/126/128, each at the clock's width + 10 with its baseline 76 or 54 points plus the descent above the
// window's bottom; a long name widens the window about the screen's centre; "Pause Ende" after the close.
#include "framework/pluginhost.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/pausenoverlay.h"
#include "tracking/pausenoverlaytext.h"
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The ink of one colour in the overlay's picture: every pixel of exactly that colour, fully covered.
QRect solidBox(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgba())
                box |= QRect(x, y, 1, 1);
    return box;
}

class OverlayText : public TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        static const bool loaded = [] {
            PluginHost& host = PluginHost::instance();
            const bool ok =
                host.loadLibrary(PluginHost::pluginFolder() + QStringLiteral("/QVX_ATS_Plugin.so"));
            host.freeze();
            return ok;
        }();
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(PausenOverlayText::available());
    }
    static int clockWidth() { return PausenOverlay::clockImage() ? PausenOverlay::clockImage()->width() : 0; }
    static void save(const QImage& image, const char* name)
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("kalupter-overlay"));
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    const QColor first{224, 0, 122};
    const QColor second{129, 126, 128};
};

TEST_F(OverlayText, BothLinesInTheirColoursAtTheirPlaces)
{
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    const QImage picture = overlay->picture();
    save(picture, "pause");
    ASSERT_EQ(picture.size(), overlay->size());
    EXPECT_EQ(overlay->width(), 454) << "a short name keeps the base width";

    const double descentPause = PausenOverlayText::measure(QStringLiteral("Pause")).descent;
    const double descentName = PausenOverlayText::measure(QStringLiteral("Umbau Rathaus")).descent;
    ASSERT_GT(descentPause, 0);
    const QRect pause = solidBox(picture, first);
    const QRect name = solidBox(picture, second);
    ASSERT_FALSE(pause.isEmpty());
    ASSERT_FALSE(name.isEmpty());
    // Left edges at the clock's width + 10 (a glyph's side bearing is at most a point or two).
    EXPECT_NEAR(pause.left(), clockWidth() + 10, 2);
    EXPECT_NEAR(name.left(), clockWidth() + 10, 2);
    // Neither text has descenders: the lowest ink sits on the baseline, counted from the bottom edge.
    const int height = picture.height();
    EXPECT_NEAR(height - 1 - pause.bottom(), 76 + descentPause, 1.5);
    EXPECT_NEAR(height - 1 - name.bottom(), 54 + descentName, 1.5);
    EXPECT_LT(pause.bottom(), name.top()) << "the state line sits above the project name";
    // The widths agree with the measured advances.
    EXPECT_NEAR(pause.width(), PausenOverlayText::measure(QStringLiteral("Pause")).after, 3);

    // What the window shows is that picture.
    const QImage shot = overlay->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shot.pixel(pause.center()), picture.pixel(pause.center()));
}

TEST_F(OverlayText, ALongNameWidensTheWindowAboutTheScreensCentre)
{
    const QString longName = QStringLiteral("Sanierung Rathaus Nordflügel, Treppenhaus und Fassade 2026");
    exec(QStringLiteral("UPDATE Projekt SET Name = ? WHERE ROWID = ?"), {longName, project.toLongLong()});
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    // The clock is loaded by the first show.
    const double needed = PausenOverlayText::measure(longName).after + clockWidth() + 20;
    ASSERT_GT(needed, 454);
    save(overlay->picture(), "longname");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(overlay->width(), int(needed));
    EXPECT_EQ(overlay->x(), (screen.width() - int(needed)) / 2);
    EXPECT_EQ(overlay->y(), (screen.height() - 156) / 2);
    const QRect name = solidBox(overlay->picture(), second);
    EXPECT_LE(name.right(), overlay->width() - 1) << "the whole name fits";
}

TEST_F(OverlayText, TheCloseRedrawsTheFirstLineAsPauseEnde)
{
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    const int before = solidBox(overlay->picture(), first).width();
    PausenOverlay::ClosePausenFenster();
    save(overlay->picture(), "pauseende");
    const QRect after = solidBox(overlay->picture(), first);
    EXPECT_NEAR(after.width(), PausenOverlayText::measure(QStringLiteral("Pause Ende")).after, 4);
    EXPECT_GT(after.width(), before + 30);
    EXPECT_FALSE(solidBox(overlay->picture(), second).isEmpty()) << "the name stays";
}

TEST_F(OverlayText, AnEmptyNameDrawsOnlyPause)
{
    exec(QStringLiteral("UPDATE Projekt SET Name = '' WHERE ROWID = ?"), {project.toLongLong()});
    PausenOverlay::ShowPausenFenster();
    PausenOverlay* overlay = PausenOverlay::current();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width(), 454);
    EXPECT_FALSE(solidBox(overlay->picture(), first).isEmpty());
    EXPECT_TRUE(solidBox(overlay->picture(), second).isEmpty());
}

} // namespace
