// The column widths of the project window's list: which columns the preferences show, that the fixed
// columns hold their widest texts, and how the width left over is shared, also after the window was resized.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace EntryColumn;

struct Columns {
    bool summed = true;
    bool start = true;
    bool end = true;
    bool details = false;
    bool profile = false;
    bool title = false;
    bool user = false;
};

class DocWindowLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        window = Implicit<DocWindow>();
        window->show();
    }
    void TearDown() override
    {
        delete window.data();
        DBUtil::myDatabase.reset();
    }

    void apply(const Columns& c)
    {
        pref& p = *app->pref;
        p.startzeit = c.start;
        p.endzeit = c.end;
        p.DetailsSpalte = c.details;
        p.ProfilSpalte = c.profile;
        p.FensterSpalte = c.title;
        p.UserNameSpalte = c.user;
        // The check box lays the columns out by itself; so does a confirmed preferences window.
        window->CheckSumme()->setChecked(c.summed);
        window->updatelayout();
    }
    // Resizes the window the way the user does and lets the resize arrive.
    void resizeTo(int width)
    {
        window->resize(width, window->height());
        QTRY_COMPARE_WITH_TIMEOUT(window->width(), width, 2000);
        QCoreApplication::processEvents();
    }
    int textWidth(const QString& text) const
    {
        return QFontMetrics(window->Liste()->font()).horizontalAdvance(text);
    }
    QList<int> widths() const { return window->Liste()->columnWidths(); }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    QPointer<DocWindow> window;
};

// Which optional columns show, and the share of the remaining width each shown one and the application
// column get: they all grow by the same amount, and the columns fill the window but for the 15 pixels of
// the scroll bar.
void expectShared(const QList<int>& w, const Columns& c, int windowWidth, bool wide)
{
    ASSERT_EQ(w.size(), kVisible);
    const bool details = c.details && !c.summed;
    EXPECT_EQ(w[Startzeit] > 0, c.start);
    EXPECT_EQ(w[Endzeit] > 0, c.end);
    EXPECT_EQ(w[Details] > 0, details) << "details only in the normal view";
    EXPECT_EQ(w[Profil] > 0, c.profile);
    EXPECT_EQ(w[Fenstertitel] > 0, c.title);
    EXPECT_EQ(w[Benutzer] > 0, c.user);
    const int shares = 1 + details + c.profile + c.title + c.user;
    const int share = w[Programm] - 100;
    if (!wide) {
        EXPECT_EQ(share, 0) << "too narrow to share: every column keeps its base width";
        return;
    }
    EXPECT_GT(share, 0);
    for (const int column : {Profil, Details, Fenstertitel, Benutzer}) {
        if (w[column] > 0) {
            EXPECT_EQ(w[column], 100 + share) << "column " << column;
        }
    }
    const int sum = std::accumulate(w.begin(), w.end(), 0);
    EXPECT_GE(windowWidth - 15 - sum, 0);
    EXPECT_LT(windowWidth - 15 - sum, shares) << "only the remainder of the division is left over";
}

TEST_F(DocWindowLayoutTest, PreferencesChooseTheColumnsAndTheRemainingWidthIsShared)
{
    struct Case {
        const char* what;
        Columns columns;
        int width;
        bool wide; // the window is wider than the fixed columns and the base widths
    };
    const std::vector<Case> cases = {
        {"summed view, defaults", {}, 790, true},
        {"start and end off", {true, false, false}, 790, true},
        {"details asked for in the summed view", {true, true, true, true}, 790, true},
        {"details in the normal view", {false, true, true, true}, 790, true},
        {"profile and window title", {true, true, true, false, true, true}, 790, true},
        {"every column in the normal view", {false, true, true, true, true, true, true}, 1200, true},
        {"every column, narrow window", {false, true, true, true, true, true, true}, 700, false},
        {"user column only, wide window", {true, false, true, false, false, false, true}, 1600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resizeTo(c.width);
        apply(c.columns);
        expectShared(widths(), c.columns, window->width(), c.wide);
    }
}

TEST_F(DocWindowLayoutTest, FixedColumnsHoldTheirWidestTextsInEveryForm)
{
    const QLocale locale;
    const QDate lastDay(2006, 12, 31);
    const QString money = DBUtil::FormatGeldBetrag(100000, true);
    for (const int form : {0, 1, 2}) {
        app->pref->datumsanzeige = form;
        for (const qint32 dauer : {0, 1, 2, 3, 4, 5}) {
            app->pref->zeitanzeige = dauer;
            window->updatelayout();
            const QList<int> w = widths();
            SCOPED_TRACE(testing::Message() << "date form " << form << ", duration form " << dauer);
            EXPECT_GE(w[Datum], textWidth(locale.toString(lastDay, QLocale::ShortFormat)) + 10);
            EXPECT_GE(w[Datum], textWidth(window->Liste()->heading(Datum)) + 10);
            for (const int column : {Startzeit, Endzeit}) {
                EXPECT_GE(w[column], textWidth(locale.toString(QTime(23, 59), QLocale::ShortFormat)) + 10);
                EXPECT_GE(w[column], textWidth(window->Liste()->heading(column)) + 10);
            }
            EXPECT_GE(w[Zeit], textWidth(Util::FormatDauer(1080000)) + 10) << "five hours";
            EXPECT_GE(w[Betrag], textWidth(money) + 10);
            EXPECT_GE(w[Betrag], textWidth(window->Liste()->heading(Betrag)) + 10);
        }
    }
    // The long form of the date is the widest, and the date column follows the preference.
    app->pref->datumsanzeige = 0;
    window->updatelayout();
    const int shortDate = widths()[Datum];
    app->pref->datumsanzeige = 2;
    window->updatelayout();
    EXPECT_GE(widths()[Datum], textWidth(locale.toString(lastDay, QLocale::LongFormat)) + 10);
    EXPECT_GT(widths()[Datum], shortDate);
}

TEST_F(DocWindowLayoutTest, ResizingTheWindowLaysTheColumnsOutAgain)
{
    const Columns all{false, true, true, true, true, true, true};
    apply(all);
    const QList<int> start = widths();
    resizeTo(1300);
    const QList<int> wide = widths();
    expectShared(wide, all, 1300, true);
    EXPECT_GT(wide[Programm], start[Programm]);
    // The fixed columns do not grow with the window.
    for (const int column : {Datum, Startzeit, Endzeit, Zeit, Betrag})
        EXPECT_EQ(wide[column], start[column]) << "column " << column;
    resizeTo(790);
    EXPECT_EQ(widths(), start);

    // Switching the view is a layout of its own: the details column comes and goes.
    window->CheckSumme()->setChecked(true);
    EXPECT_EQ(widths()[Details], 0);
    window->CheckSumme()->setChecked(false);
    EXPECT_EQ(widths(), start);
}

// The user may put rows in an order of his own by dragging them; they never leave the list.
TEST_F(DocWindowLayoutTest, TheEntryListReordersRowsByDragging)
{
    EXPECT_TRUE(window->Liste()->enableDragReorder());
    EXPECT_EQ(window->Liste()->dragDropMode(), QAbstractItemView::InternalMove);
}

} // namespace
