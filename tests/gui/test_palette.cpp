// The palette window on the offscreen platform: its look and place, the three labels and the width that
// follows them, its timers, and how the project window and quitting reach its booking.
#include "core/processqvx.h"
#include "core/util.h"
#include "projectwindow/docwindow.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/docpalette.h"
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace {

// Checks the palette on a test clock and a simulated front application: its place and flags, its
// labels, and the Zeit rows that its booking writes. Tests move the clock with advance, then call
// update or a timer's action directly instead of waiting, and read the labels or the booked rows.
// The later tests reach the same booking from outside, through the project window's profile switch
// and close and through quitting the program.
class PaletteTest : public TrackingFixture {
protected:
    // One past the last pixel column. Tests compare it before and after a resize to prove that the
    // window grows to the left.
    int rightEdge(const QWidget* w) const { return w->x() + w->width(); }
    // Measures with the label's own font, so the expected widths hold with whatever font the
    // machine supplies.
    int textWidth(const DocPalette* p, const QString& text) const
    {
        return QFontMetrics(p->projektname()->font()).horizontalAdvance(text);
    }
};

TEST_F(PaletteTest, OpensBottomRightAboveEverythingWithoutCloseBoxShowingTheFrontApplication)
{
    // Without a current project the time and project labels stay blank, and only the front
    // application is shown.
    DBUtil::CurrentProjectID.clear();
    auto* p = Implicit<DocPalette>();
    p->show();
    EXPECT_EQ(p->windowTitle(), "Kalupter");
    const Qt::WindowFlags flags = p->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint)); // no decoration, so no close box
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(p->minimumSize(), p->maximumSize()); // the user cannot resize it

    EXPECT_EQ(p->size(), QSize(180, 64));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(p->pos(), QPoint(available.width() - 180 - 20, available.height() - 64 - 20));

    EXPECT_EQ(p->applname()->text(), "Texteditor");
    EXPECT_EQ(p->Zeitangabe()->text(), "");
    EXPECT_EQ(p->projektname()->text(), "");
    EXPECT_EQ(p->applname()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->Timer1().interval(), 1000);
    EXPECT_EQ(p->Timer2().interval(), 600000);
    EXPECT_TRUE(p->Timer1().isActive() && p->Timer2().isActive());
}

TEST_F(PaletteTest, LabelsShowProjectApplicationAndRunningTimeAndTheWidthFollowsThem)
{
    auto* p = Implicit<DocPalette>();
    // Taken before the first update, as the reference for both width changes below.
    const int right = rightEdge(p);
    p->setPrjname("Umbau Rathaus (Basisprofil)");
    advance(65);
    p->update(false);
    EXPECT_EQ(p->projektname()->text(), "Umbau Rathaus (Basisprofil)");
    EXPECT_EQ(p->applname()->text(), "Texteditor");
    EXPECT_EQ(p->Zeitangabe()->text(), "00:01:05");
    // Short texts: the least width, the right edge kept.
    const int expected = std::max(170, textWidth(p, "Umbau Rathaus (Basisprofil)") + 30);
    // The width is the title's width plus 30, but at least 170, so a short title may make the
    // window narrower than the 180 it opens with.
    EXPECT_EQ(p->width(), expected);
    EXPECT_EQ(rightEdge(p), right);

    // A long project title widens it; a long application name does not.
    const QString longTitle =
        "Sanierung der Stadtbibliothek am Marktplatz, zweiter Bauabschnitt (Basisprofil)";
    p->setPrjname(longTitle);
    p->update(false);
    EXPECT_EQ(p->width(), textWidth(p, longTitle) + 30);
    EXPECT_EQ(rightEdge(p), right);
    const int wide = p->width();
    front->show("Ein Programm mit einem wirklich sehr, sehr langen Namen, der nicht passt",
                "org.example.Long");
    p->update(false);
    EXPECT_EQ(p->width(), wide);

    // Outside text stays text.
    p->setPrjname("<b>fett</b>");
    p->update(false);
    EXPECT_EQ(p->projektname()->textFormat(), Qt::PlainText);
}

TEST_F(PaletteTest, TimeLabelShowsPauseDuringABreakAndNothingWhileThisProgramIsInFront)
{
    auto* p = Implicit<DocPalette>();
    advance(3);
    p->setPauseMouse(true);
    p->update(true);
    EXPECT_EQ(p->Zeitangabe()->text(), "Pause");
    p->setPauseMouse(false);
    // With this program itself in front no time is counted, so the time label goes blank while the
    // name still follows.
    front->show("Kalupter", "kalupter", "KalT");
    p->update(false);
    EXPECT_EQ(p->Zeitangabe()->text(), "");
    EXPECT_EQ(p->applname()->text(), "Kalupter");
}

TEST_F(PaletteTest, WithoutProjectOnlyTheApplicationLabelFollowsAndTheWidthStays)
{
    auto* p = Implicit<DocPalette>();
    p->setPrjname("Ein ziemlich langer Projektname, der das Fenster verbreitert");
    advance(10);
    p->update(false);
    const int wide = p->width();
    // Makes sure the window really is wider than at the start; otherwise an unchanged width below
    // would prove nothing.
    ASSERT_GT(wide, 180);
    DBUtil::CurrentProjectID.clear();
    front->show("Rechner", "org.example.Calc");
    p->update(true);
    EXPECT_EQ(p->applname()->text(), "Rechner");
    EXPECT_EQ(p->Zeitangabe()->text(), "");
    EXPECT_EQ(p->projektname()->text(), "");
    EXPECT_EQ(p->width(), wide);
}

TEST_F(PaletteTest, TheTenMinuteTimerBooksAndTheClickBringsThisProgramToTheFront)
{
    auto* p = Implicit<DocPalette>();
    advance(600);
    p->Timer2_Action();
    ASSERT_EQ(rows().size(), 1);
    // Dauer counts sixtieths of a second: 600 s are stored as 36000.
    EXPECT_EQ(rows().first().num("Dauer"), 600 * 60);

    p->show();
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(20, 20));
    // Activation arrives through the event loop some time after the click, so it is polled for up
    // to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([] { return ApplicationProcessExtension::FrontmostQVX(); }, 2000));
}

TEST_F(PaletteTest, ProjectWindowShowsNamesAndPricesThroughThePalette)
{
    const QString other = addProfile("Agentur");
    // The two profiles price the same program differently, so the booked amount shows which
    // profile was used.
    addProgram(baseProfile, "org.example.Editor", "", "", 6000);
    addProgram(other, "org.example.Editor", "", "", 12000);
    auto* window = Implicit<DocWindow>();
    EXPECT_EQ(Find<DocPalette>(), nullptr) << "the project window alone opens no palette";
    window->OpenedFile();
    auto* p = Find<DocPalette>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->prjname(), "Umbau Rathaus (Basisprofil)");

    // A profile switch with booking prices the running slice with the new profile.
    advance(60);
    window->SwitchToProfil(other, true);
    ASSERT_EQ(rows().size(), 1);
    // 60 s at 12000 per hour are 200; the base profile's 6000 would have given 100.
    EXPECT_EQ(rows().first().num("Lohn"), 200);
    EXPECT_EQ(p->prjname(), "Umbau Rathaus (Agentur)");

    // Closing the project books what ran since.
    advance(30);
    window->CloseFile();
    ASSERT_EQ(rows().size(), 2);
    // Only the 30 s since the switch: the profile change had already booked the first 60 s and
    // begun a new slice.
    EXPECT_EQ(rows().last().num("Dauer"), 30 * 60);
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    EXPECT_FALSE(p->booking().openSlice().has_value());
}

TEST_F(PaletteTest, QuittingBooksTheRunningSliceBeforeAnyWindowCloses)
{
    auto* p = Implicit<DocPalette>();
    Implicit<DocWindow>();
    WindowRegistry::bringToFront(p); // the palette would close first
    advance(45);
    app.quit(0);
    EXPECT_TRUE(WindowRegistry::windows().isEmpty());
    EXPECT_EQ(DBUtil::myDatabase, nullptr);
    // Quitting has dropped the program's own connection, so a second one reads what really reached
    // the file.
    Database check;
    ASSERT_TRUE(check.connect(app.DataBaseFile));
    auto rs = check.select("SELECT Dauer FROM Zeit");
    ASSERT_TRUE(rs && !rs->eof());
    EXPECT_EQ(rs->int64(0), 45 * 60);
    // A second row would mean that the slice was booked twice, for instance by quitting and again
    // by a closing window.
    rs->moveNext();
    EXPECT_TRUE(rs->eof());
}

} // namespace
