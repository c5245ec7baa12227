// The project window on the offscreen platform, over a real project database.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "platform/notifier.h"
#include "projectwindow/budget.h"
#include "projectwindow/canvasbutton.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "projectwindow/entrywrites.h"
#include "projectwindow/expenses.h"
#include "projectwindow/mybar.h"
#include "tests/support/openwindows.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <limits>
#include <random>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// Tests the project window by writing rows straight into the database, asking for a refresh and
// comparing list, sums and budget with worked values or with a full read. UpdateList only
// schedules a refresh, UpdateListTimed starts one at once, and listRefreshed tells when the new
// rows are shown, so a test has to wait for that signal before it reads the list. Dauer counts
// sixtieths of a second and money counts hundredths, so 600 * 60 is ten minutes and 1000 is 10,00
// €. The notifier only records, which lets the budget test count its warnings.
class RecordingNotifier : public Notifier {
public:
    void notice(const QString& message) override { notices.append(message); }
    void beep() override { ++beeps; }
    QStringList notices;
    int beeps = 0;
};

// The App is used without its full start: SetUp supplies just preferences, database, notifier and
// one project. The members below are destroyed from the last to the first, so the App ends while
// its home and the doubles still exist.
class DocWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.pref = std::make_unique<pref>();
        app.CheckDB();
        ASSERT_NE(DBUtil::myDatabase, nullptr);
        auto n = std::make_unique<RecordingNotifier>();
        // The plain pointer is taken before ownership moves to the installed notifier, and may be
        // used only until TearDown replaces it.
        notifier = n.get();
        Notifier::install(std::move(n));
        // The angle brackets are deliberate: title and warning must show the name as it is, not
        // treat it as markup.
        db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES ('Umbau <Rathaus>')"));
        project = QString::number(db().lastRowId());
    }
    void TearDown() override
    {
        // Windows go first, because a refresh still scheduled in one of them would need the
        // database that is closed below.
        deleteOpenWindows();
        Notifier::install(nullptr);
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
    }
    // Looks the connection up at each call and does not check for null, so it may be used only
    // between SetUp and TearDown.
    Database& db() { return *DBUtil::myDatabase; }
    // Writes one row behind the window's back; nothing shows until a refresh. The day is fixed, so
    // rows are ordered by time alone. A failed insert ends only this helper, not the calling test.
    void add(const QString& app, const QString& time, qint64 dauer, qint64 lohn, int deleted = 0)
    {
        const QString moment = QStringLiteral("2024-03-05 ") + time;
        ASSERT_TRUE(db().execute(
            QStringLiteral(
                "INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, Stundenlohn, "
                "Deleted, Ignore, Pause, SortDate) VALUES (?, ?, ?, ?, ?, ?, 0, 6000, ?, 0, 0, 20240008)"),
            {project.toLongLong(), app, moment, moment, dauer, lohn, deleted}));
    }
    // Sets only the global project id. Title and buttons follow from OpenedFile, which the test
    // that needs them calls itself.
    DocWindow* openWindow()
    {
        auto* w = Implicit<DocWindow>();
        w->show();
        DBUtil::CurrentProjectID = project;
        return w;
    }
    // Runs one deferred refresh and waits for it.
    void refresh(DocWindow* w)
    {
        // The spy is created before the request so that the signal cannot be missed. A timeout
        // ends only this helper and marks the test as failed.
        QSignalSpy spy(w, &DocWindow::listRefreshed);
        w->UpdateList();
        ASSERT_TRUE(spy.wait(2000));
    }
    // Reads the cells in the order shown, top to bottom, which can differ from the order of the
    // source rows.
    QStringList column(DocWindow* w, int c)
    {
        QStringList out;
        for (int r = 0; r < w->Liste()->rowCount(); ++r)
            out << w->Liste()->cellText(r, c);
        return out;
    }

    TestHome home;
    SeamGuard seams;
    App app;
    RecordingNotifier* notifier = nullptr;
    QString project;
};

} // namespace

TEST_F(DocWindowTest, ABurstOfRequestsGivesOneRefresh)
{
    DocWindow* w = openWindow();
    QSignalSpy spy(w, &DocWindow::listRefreshed);
    // The event loop does not run between these requests, so they must all fall into one scheduled
    // refresh.
    for (int i = 0; i < 10; ++i)
        w->UpdateList();
    EXPECT_TRUE(w->refreshPending());
    ASSERT_TRUE(spy.wait(2000));
    // Long enough for a second refresh to show itself, had one been scheduled.
    QTest::qWait(150);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(w->refreshPending());
}

TEST_F(DocWindowTest, FillsTheSummedViewFirstAndTheNormalViewOnSwitch)
{
    // The two Editor rows follow each other, so the summed view joins them: 10 + 10 minutes make
    // 00:20:00 and 1000 + 1000 make 20,00 €. The deleted Browser row counts in neither.
    add("Editor", "10:00:00", 600 * 60, 1000);
    add("Editor", "10:10:00", 600 * 60, 1000);
    add("Browser", "10:20:00", 300 * 60, 0, 1);
    DocWindow* w = openWindow();
    ASSERT_TRUE(w->CheckSumme()->isChecked());
    refresh(w);
    EXPECT_EQ(w->Liste()->rowCount(), 1) << "the deleted row is left out, the run of two summed";
    EXPECT_EQ(w->summeZeit()->text(), QStringLiteral("00:20:00"));
    EXPECT_EQ(w->SummeGeld()->text(), QStringLiteral("20,00 €"));

    // Switching the view requests the refresh by itself, so the spy must be there before the box
    // is unchecked.
    QSignalSpy spy(w, &DocWindow::listRefreshed);
    w->CheckSumme()->setChecked(false);
    ASSERT_TRUE(spy.wait(2000));
    // The normal view shows the deleted entry too, with its marker.
    EXPECT_EQ(w->Liste()->rowCount(), 3);
    // Newest first; markers in the hidden column.
    EXPECT_EQ(column(w, EntryColumn::Programm), (QStringList{"Browser", "Editor", "Editor"}));
    EXPECT_EQ(column(w, EntryColumn::Deleted), (QStringList{"D", "U", "U"}));

    // Selecting the deleted row disables deleting; an undeleted one enables it.
    w->Liste()->setSelectedRows({w->Liste()->sourceRowAt(0)});
    // A selection is held in source rows, so the shown position was converted first.
    EXPECT_FALSE(w->delbutton()->isEnabled());
    w->Liste()->setSelectedRows({w->Liste()->sourceRowAt(1)});
    EXPECT_TRUE(w->delbutton()->isEnabled());
    EXPECT_TRUE(w->delbuttonText()->isEnabled());
    // The entry's ID is kept, not its row, since a refresh may place the same entry elsewhere.
    const QString kept = w->Liste()->cellText(1, EntryColumn::ID);
    refresh(w);
    ASSERT_EQ(w->Liste()->selectedRows().size(), 1u);
    EXPECT_EQ(
        w->Liste()->cellText(w->Liste()->shownRowOf(w->Liste()->selectedRows().front()), EntryColumn::ID),
        kept);
}

// The sums of a project of years run to millions: they show whole, beside each other and beside "Summe:",
// and the amount keeps its right edge.
TEST_F(DocWindowTest, LongSumsShowWholeAndShortOnesTakeTheirPlacesAgain)
{
    add("Editor", "10:00:00", 600 * 60, 1000);
    DocWindow* w = openWindow();
    refresh(w);
    QLabel* text = nullptr;
    // The window offers no accessor for this label, so it is found by its text.
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Summe:"))
            text = l;
    ASSERT_NE(text, nullptr);
    // The places with short texts are the reference for the right edge now and for the full return
    // at the end.
    const QRect shortGeld = w->SummeGeld()->geometry();
    const QRect shortZeit = w->summeZeit()->geometry();
    const QRect shortText = text->geometry();
    // Compares the width the text needs with the width inside the label's margins; a cut-off text
    // fails.
    const auto whole = [](const QLabel* l) {
        return l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width();
    };

    // One hour in sixtieths of a second, 216000.
    const qint64 hours = 60 * 60 * 60;
    add("Browser", "11:00:00", 99999 * hours, 123456789012);
    refresh(w);
    // 1000 + 123456789012 = 123456790012 hundredths.
    EXPECT_EQ(w->SummeGeld()->text(), QStringLiteral("1234567900,12 €"));
    for (const QLabel* l : {w->SummeGeld(), w->summeZeit(), text})
        EXPECT_TRUE(whole(l)) << l->text().toStdString() << " in " << l->width() << " pixels";
    EXPECT_EQ(w->SummeGeld()->geometry().right(), shortGeld.right());
    EXPECT_LT(w->summeZeit()->geometry().right(), w->SummeGeld()->geometry().left());
    EXPECT_LT(text->geometry().right(), w->summeZeit()->geometry().left());

    ASSERT_TRUE(db().execute(QStringLiteral("DELETE FROM Zeit WHERE AppName = 'Browser'")));
    refresh(w);
    // The whole rectangles must match, so a label that grew for the long text has to shrink back
    // as well.
    EXPECT_EQ(w->SummeGeld()->geometry(), shortGeld);
    EXPECT_EQ(w->summeZeit()->geometry(), shortZeit);
    EXPECT_EQ(text->geometry(), shortText);
}

// Far over budget, or with a budget at the end of the 64-bit range, the share and the budget under the bar
// show whole: the share grows to the left with the Optionen button beside it, the budget ends inside the
// window, and nothing covers the bar. Back to a small share, all take their places again.
TEST_F(DocWindowTest, LongBudgetTextsShowWholeAndShortOnesTakeTheirPlacesAgain)
{
    add("Editor", "10:00:00", 600 * 60, 265737);
    // The warning flag is already set, so going over budget below opens no box.
    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 1000000, BudgetVerbraucht = 1"));
    DocWindow* w = openWindow();
    refresh(w);
    QLabel* share = w->budget();
    QLabel* amount = w->budgettext();
    QPushButton* button = w->BudgetButton();
    ASSERT_TRUE(share->isVisibleTo(w));
    const auto whole = [](const QLabel* l) {
        return l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width();
    };
    // Checks both texts, that they fit and lie inside the window, and the order from left to
    // right: button, share, bar.
    const auto check = [&](const char* percent, const char* budget) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(share->text(), QString::fromUtf8(percent) + QStringLiteral(" vom Budget."));
        EXPECT_EQ(amount->text(), QString::fromUtf8(budget));
        for (const QLabel* l : {share, amount}) {
            EXPECT_TRUE(whole(l)) << l->text().toStdString() << " in " << l->width() << " pixels";
            EXPECT_GE(l->geometry().left(), 0);
            // QRect::right() is left + width - 1, so the last usable pixel is the content width
            // less one.
            EXPECT_LE(l->geometry().right(), w->content()->width() - 1);
        }
        EXPECT_LT(button->geometry().right(), share->geometry().left());
        EXPECT_LT(share->geometry().right(), w->budgetbar()->geometry().left());
    };
    // 265737 of 1000000 is 26.57 %, shown rounded to a whole percent. Over 100 % one decimal is
    // shown, as in the next check.
    check("27%", "10000,00 €");
    const QRect shortShare = share->geometry();
    const QRect shortButton = button->geometry();
    const QRect shortAmount = amount->geometry();
    EXPECT_EQ(shortAmount.center().x(), w->budgetbar()->geometry().center().x()) << "centred under the bar";

    // The same costs against 10,00 €: 265737 / 1000 gives 26573,7 %.
    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 1000"));
    refresh(w);
    check("26573,7%", "10,00 €");
    EXPECT_EQ(share->geometry().right(), shortShare.right());

    // The largest signed 64-bit value: the share falls to 0 %, while the budget text becomes as
    // long as it can.
    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 9223372036854775807"));
    refresh(w);
    check("0%", "92233720368547758,07 €");

    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 1000000"));
    refresh(w);
    check("27%", "10000,00 €");
    EXPECT_EQ(share->geometry(), shortShare);
    EXPECT_EQ(button->geometry(), shortButton);
    EXPECT_EQ(amount->geometry(), shortAmount);

    // A pay at the 64-bit end, as the SQL console can write it: the money sum is as long as it gets, every
    // digit shows, and "Summe:" and "Kosten hinzufügen..." move over with it instead of overlapping.
    add("Konsole", "12:00:00", 600, std::numeric_limits<qint64>::min());
    refresh(w);
    QLabel* text = nullptr;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Summe:"))
            text = l;
    ASSERT_NE(text, nullptr);
    // The smallest 64-bit value plus the 265737 already booked gives -9223372036854510071
    // hundredths. Computed as a floating-point number, the last digits would be lost.
    EXPECT_EQ(w->SummeGeld()->text(), QStringLiteral("-92233720368545100,71 €"));
    EXPECT_EQ(share->text(), QStringLiteral("-922337203685451% vom Budget."));
    for (const QLabel* l : {w->SummeGeld(), text, share})
        EXPECT_TRUE(whole(l)) << l->text().toStdString() << " in " << l->width() << " pixels";
    // Read from right to left: the sum pushes "Summe:" aside, that pushes the button, and the
    // button must still stop short of the check box.
    EXPECT_LT(text->geometry().right(), w->SummeGeld()->geometry().left());
    EXPECT_LT(w->PushAdd()->geometry().right(), text->geometry().left());
    EXPECT_GE(w->PushAdd()->geometry().left(), w->CheckSumme()->geometry().right());
}

TEST_F(DocWindowTest, WithoutAProjectTheWindowIsEmptyAndItsButtonsOff)
{
    add("Editor", "10:00:00", 600 * 60, 1000);
    DocWindow* w = openWindow();
    // Turns on title and buttons for the project that openWindow has set, so that the closing
    // below has something to undo.
    w->OpenedFile();
    EXPECT_TRUE(w->PushAdd()->isEnabled());
    EXPECT_TRUE(w->BudgetButton()->isEnabled());
    EXPECT_TRUE(w->DruckButton()->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Umbau <Rathaus>"));
    refresh(w);
    ASSERT_EQ(w->Liste()->rowCount(), 1);

    // Closing has to clear the global project id too; otherwise the next refresh would fill the
    // list again.
    w->CloseFile();
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    EXPECT_EQ(w->Liste()->rowCount(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kalupter"));
    // The casts give the list one element type, as the controls are of different classes.
    for (QWidget* c : {static_cast<QWidget*>(w->PushAdd()), static_cast<QWidget*>(w->BudgetButton()),
                       static_cast<QWidget*>(w->DruckButton()), static_cast<QWidget*>(w->delbutton()),
                       static_cast<QWidget*>(w->delbuttonText())})
        EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(w->summeZeit()->text().isEmpty());
    EXPECT_EQ(w->budgetbar()->value(), 0);
    // The toolbar buttons that need no project stay usable.
    for (CanvasButton* b :
         {w->Canvas1(), w->Canvas2(), w->Canvas3(), w->Canvas4(), w->Canvas6(), w->Canvas7()})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(DocWindowTest, LayoutFollowsTheWindowEdges)
{
    DocWindow* w = openWindow();
    // The starting size from which the numbers below follow: 100 wider and 50 higher makes 890 x
    // 544.
    EXPECT_EQ(w->content()->size(), QSize(790, 494));
    EXPECT_EQ(w->content()->minimumSize(), QSize(690, 406));
    w->resize(w->width() + 100, w->height() + 50);
    // Lets the event loop deliver the resize before positions are read.
    QTest::qWait(20);
    // The list covers x from -1 to 890 in a content 890 wide, so it reaches one pixel past either
    // side.
    EXPECT_EQ(w->Liste()->geometry(), QRect(-1, 79, 892, 383));
    EXPECT_EQ(w->CheckSumme()->geometry().topLeft(), QPoint(20, 474));
    // Controls at the right edge move with the width and those at the bottom with the height; the
    // toolbar button checked last stays where it was.
    EXPECT_EQ(w->SummeGeld()->geometry().topLeft(), QPoint(790, 475));
    EXPECT_EQ(w->Canvas1()->geometry().topLeft(), QPoint(32, 14));
}

TEST_F(DocWindowTest, BudgetShowsItsShareAndWarnsOnceWithTheFlagWrittenFirst)
{
    add("Editor", "10:00:00", 600 * 60, 500);
    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 1000"));
    DocWindow* w = openWindow();
    w->setWindowTitle(QStringLiteral("Umbau <Rathaus>"));
    w->updatebudget();
    EXPECT_TRUE(w->budget()->isVisibleTo(w));
    EXPECT_TRUE(w->budgetbar()->isVisibleTo(w));
    // 500 of 1000 spent. With the 600 added below it is 1100 of 1000, which gives 110,0 %.
    EXPECT_EQ(w->budget()->text(), QStringLiteral("50% vom Budget."));
    EXPECT_EQ(w->budgettext()->text(), QStringLiteral("10,00 €"));
    EXPECT_EQ(w->budgetbar()->value(), 50);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());

    // Used up: the flag is set before the box shows, and a refresh while the box is open warns not again,
    // even when the flag was reset meanwhile.
    add("Editor", "11:00:00", 600 * 60, 600);
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = d.get();
    bool flagSetWhenShown = false;
    // Runs while the warning is open and makes the hardest case: it notes the flag, resets it and
    // refreshes again. Only a guard in the window itself, not the flag, can then hold back a
    // second box.
    dialogs->whileOpen = [&] {
        auto rs = db().select(QStringLiteral("SELECT BudgetVerbraucht FROM Projekt"));
        flagSetWhenShown = rs && !rs->eof() && rs->boolean(0);
        db().execute(QStringLiteral("UPDATE Projekt SET BudgetVerbraucht = 0"));
        w->updatebudget();
    };
    Dialogs::install(std::move(d));
    w->updatebudget();
    EXPECT_TRUE(flagSetWhenShown);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_EQ(dialogs->messages.front(),
              QStringLiteral("Das Budget für das Projekt Umbau <Rathaus> ist aufgebraucht."));
    // The warning may come as a beep or as a notice, but just once.
    EXPECT_EQ(notifier->beeps + notifier->notices.size(), 1);
    EXPECT_EQ(w->budget()->text(), QStringLiteral("110,0% vom Budget."));
    EXPECT_EQ(w->budgetbar()->value(), 110);

    // Flag set, box closed: later refreshes stay quiet.
    dialogs->whileOpen = nullptr;
    // The callback left the flag at 0, so it is set again by hand to test that it alone keeps
    // later refreshes quiet.
    db().execute(QStringLiteral("UPDATE Projekt SET BudgetVerbraucht = 1"));
    w->updatebudget();
    EXPECT_EQ(dialogs->messages.size(), 1);

    // No budget: the group hides and the minimum width drops.
    db().execute(QStringLiteral("UPDATE Projekt SET Budget = 0"));
    w->updatebudget();
    EXPECT_FALSE(w->budget()->isVisibleTo(w));
    EXPECT_FALSE(w->budgettext()->isVisibleTo(w));
    EXPECT_EQ(w->content()->minimumWidth(), 590);
}

TEST_F(DocWindowTest, SpaceRefreshesFromTheListAndFromTheWindow)
{
    add("Editor", "10:00:00", 600 * 60, 1000);
    DocWindow* w = openWindow();
    refresh(w);
    for (QWidget* target : {static_cast<QWidget*>(w->Liste()), static_cast<QWidget*>(w->content())}) {
        SCOPED_TRACE(target->metaObject()->className());
        // A refresh left over from the round before must end first, or the check after the key
        // press would pass without the key having done anything.
        if (w->refreshPending()) {
            QSignalSpy pending(w, &DocWindow::listRefreshed);
            ASSERT_TRUE(pending.wait(2000));
        }
        // Starts with nothing selected, so that a row selected by the space key would show.
        w->Liste()->setSelectedRows({});
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Space);
        EXPECT_TRUE(w->refreshPending());
        // Consumed: the list did not take the space to select its current row.
        EXPECT_TRUE(w->Liste()->selectedRows().empty());
        QSignalSpy spy(w, &DocWindow::listRefreshed);
        ASSERT_TRUE(spy.wait(2000));
    }
}

// Another program holds the database (a BEGIN EXCLUSIVE left open): the refresh gives up within a moment
// instead of the connection's busy timeout, keeps the rows and sums it shows without a box, and catches up
// by itself once the lock is gone.
TEST_F(DocWindowTest, WhileAnotherProgramHoldsTheDatabaseTheRowsStayAndTheWindowCatchesUpAfterwards)
{
    add("Editor", "10:00:00", 600 * 60, 1000);
    DocWindow* w = openWindow();
    refresh(w);
    ASSERT_EQ(w->Liste()->rowCount(), 1);
    const QString sum = w->SummeGeld()->text();
    // Written before the lock is taken: this is the row the window cannot read yet and must show
    // at the end.
    add("Browser", "10:10:00", 600 * 60, 1000);
    Database holder;
    // A second connection to the same file stands in for the other program.
    ASSERT_TRUE(holder.connect(db().path()));
    ASSERT_TRUE(holder.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    // Makes the time limit below mean something: with the connection's own timeout each refresh
    // could block for five seconds or more.
    ASSERT_GE(db().busyTimeout(), 5000);

    QSignalSpy refreshed(w, &DocWindow::listRefreshed);
    // Giving up must be repeatable: each attempt keeps the rows shown and leaves another one
    // scheduled.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer took;
        took.start();
        w->UpdateListTimed();
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_EQ(w->Liste()->rowCount(), 1);
        EXPECT_EQ(w->SummeGeld()->text(), sum);
        EXPECT_TRUE(w->refreshPending()) << "tried again later";
    }
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << seams.dialogs->messages.join('|').toStdString();

    ASSERT_TRUE(holder.execute(QStringLiteral("ROLLBACK")));
    // No refresh is requested after the lock is released; the one still scheduled has to do it.
    ASSERT_TRUE(refreshed.wait(3000));
    EXPECT_EQ(w->Liste()->rowCount(), 2);
    EXPECT_NE(w->SummeGeld()->text(), sum);
    // The shorter wait is set on the shared connection, so it must be undone or other users of the
    // database would give up too early.
    EXPECT_EQ(db().busyTimeout(), 5000) << "the connection's own timeout is back";
}

// A full read in steps: meanwhile the list keeps its rows, sums and selection and the window says nothing of
// a refresh; a deletion made meanwhile and a booking before the read are both shown once it ends, exactly as
// a full read in one go shows them, the selection kept.
TEST_F(DocWindowTest, WhileAReadGoesOnInStepsTheListStaysAndWhatChangedMeanwhileIsShownAtItsEnd)
{
    // One transaction for all rows spares a commit for each of the 1500 inserts.
    ASSERT_TRUE(db().beginTransaction());
    // Gives each row a time of its own, rising with i: the first is 08:00:00 and i = 1499 gives
    // 12:59:40, so the order is never a matter of chance.
    for (int i = 0; i < 1500; ++i)
        add(i % 3 ? "Editor" : "Browser",
            QStringLiteral("%1:%2:%3")
                .arg(8 + i / 300, 2, 10, QLatin1Char('0'))
                .arg(i / 5 % 60, 2, 10, QLatin1Char('0'))
                .arg(i % 5 * 10, 2, 10, QLatin1Char('0')),
            60 * 60, 100 + i);
    ASSERT_TRUE(db().commitTransaction());
    DocWindow* w = openWindow();
    w->CheckSumme()->setChecked(false);
    refresh(w);
    ASSERT_EQ(w->Liste()->rowCount(), 1500);
    // Shown row 10 is turned into its source row and then into its key, since the rows are
    // replaced when the read ends.
    const int chosen = w->Liste()->sourceRowAt(10);
    const QString chosenId = w->Liste()->source()->rowKey(chosen);
    w->Liste()->setSelectedRows({chosen});
    const QString sum = w->SummeGeld()->text();

    // Each step ends after 256 rows.
    w->readStepMs = 0;
    add("Mail", "07:00:00", 60 * 60, 100);
    // Makes the window forget what changed, so the next refresh must read the whole project
    // instead of just the new row.
    db().forgetWrites();
    QSignalSpy refreshed(w, &DocWindow::listRefreshed);
    // The first step runs inside this call. 1501 rows at 256 each take six steps, so the list must
    // still be the old one.
    w->UpdateListTimed();
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_TRUE(w->refreshPending());
    EXPECT_EQ(w->Liste()->rowCount(), 1500);
    EXPECT_EQ(w->SummeGeld()->text(), sum);
    ASSERT_EQ(w->Liste()->selectedRows(), std::vector<int>{chosen});
    // One turn of the event loop must not be enough to finish the read.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshed.count(), 0) << "the read did not go on in steps";
    // Changes an entry in the middle of the read, when its old state may already have been taken
    // over.
    setEntriesDeleted(db(), {chosenId}, true);

    ASSERT_TRUE(refreshed.wait(5000));
    EXPECT_EQ(refreshed.count(), 1);
    // The booking is added and the deleted entry still counts as a row, because the normal view
    // shows it with its marker.
    EXPECT_EQ(w->Liste()->rowCount(), 1501);
    const std::vector<int> selected = w->Liste()->selectedRows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(w->Liste()->source()->rowKey(selected.front()), chosenId);
    EXPECT_EQ(w->Liste()->source()->cellText(selected.front(), EntryColumn::Deleted), "D");
    const QStringList amounts = column(w, EntryColumn::Betrag);
    const QString shownSum = w->SummeGeld()->text();
    // Compares the label with a sum taken from the database, so the deletion must have reached the
    // sums and not only the row.
    EXPECT_EQ(shownSum, DBUtil::FormatGeldBetrag(DBUtil::GetProjektSumme(project), true));
    // A full read with the longer step serves as the reference for the rows put together in steps.
    w->readStepMs = 50;
    db().forgetWrites();
    refresh(w);
    EXPECT_EQ(column(w, EntryColumn::Betrag), amounts);
    EXPECT_EQ(w->SummeGeld()->text(), shownSum);
}

// What the window shows after bookings and edits that it reads row by row equals what a full read shows:
// rows, order, sums and the selection.
TEST_F(DocWindowTest, RefreshesThatReadOnlyTheChangesShowWhatAFullReadShows)
{
    for (int i = 0; i < 6; ++i)
        add(i % 2 ? "Editor" : "Browser", QStringLiteral("09:%1:00").arg(i * 5, 2, 10, QLatin1Char('0')),
            300 * 60, 500);
    DocWindow* w = openWindow();
    // Collects all columns, the selection and both sums. Selected rows are noted by key, as their
    // numbers may differ between the two ways of reading.
    const auto snapshot = [&] {
        QStringList out;
        for (int c = 0; c < EntryColumn::kAll; ++c)
            out << column(w, c).join('|');
        for (const int r : w->Liste()->selectedRows())
            out << QStringLiteral("selected ") + w->Liste()->source()->rowKey(r);
        out << w->summeZeit()->text() << w->SummeGeld()->text();
        return out;
    };
    // The second round goes on with the rows the first one left, which is fine because results are
    // compared with a full read and not with fixed values.
    for (const bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        w->CheckSumme()->setChecked(summed);
        refresh(w);
        // A single entry selected in either view.
        add("Mail", "08:00:00", 60 * 60, 100);
        refresh(w);
        // Finds the first shown Mail row and selects it, so each edit below also tests whether the
        // selection survives.
        const std::vector<int> mail = [&] {
            for (int r = 0; r < w->Liste()->rowCount(); ++r)
                if (w->Liste()->cellText(r, EntryColumn::Programm) == "Mail")
                    return std::vector<int>{w->Liste()->sourceRowAt(r)};
            return std::vector<int>{};
        }();
        w->Liste()->setSelectedRows(mail);
        // INSERT is only a mark for a call of add; the others run as SQL. They change amounts, the
        // deleted state and the time, and with the time the row's place. NULL instead of 0 in
        // Deleted has to be read alike both ways.
        const QStringList edits[] = {
            {"INSERT"},
            {"UPDATE Zeit SET Lohn = Lohn + 50 WHERE AppName = 'Editor'"},
            {"UPDATE Zeit SET Deleted = 1 WHERE ROWID = (SELECT max(ROWID) FROM Zeit WHERE AppName = 'Browser')"},
            {"UPDATE Zeit SET Deleted = NULL WHERE AppName = 'Browser'"},
            {"UPDATE Zeit SET Time = '2024-03-05 07:00:00', Date = '2024-03-05 07:00:00' WHERE AppName = 'Mail'"},
        };
        for (const QStringList& edit : edits) {
            SCOPED_TRACE(edit.front().toStdString());
            if (edit.front() == "INSERT")
                add("Editor", "11:00:00", 120 * 60, 200);
            else
                ASSERT_TRUE(db().execute(edit.front()));
            refresh(w);
            const QStringList incremental = snapshot();
            // The first refresh took in only the changes. Forgetting them forces a full read of
            // the same data, which must give the same picture.
            db().forgetWrites();
            refresh(w);
            EXPECT_EQ(incremental, snapshot());
        }
    }
}

// A print or an export reads the rows frozen at its start while bookings go on; the kept rows change in
// place at a booking, so the frozen ones must be a copy of them.
TEST_F(DocWindowTest, FrozenRowsStayAsTheyWereWhileABookingChangesTheKeptRowsInPlace)
{
    for (int i = 0; i < 4; ++i)
        add(i % 2 ? "Editor" : "Browser", QStringLiteral("09:%1:00").arg(i * 5, 2, 10, QLatin1Char('0')),
            300 * 60, 500);
    DocWindow* w = openWindow();
    for (const bool summed : {false, true}) {
        SCOPED_TRACE(summed);
        w->CheckSumme()->setChecked(summed);
        refresh(w);
        // Takes the common base type, so the same code reads both the live list and the frozen
        // rows.
        const auto cells = [](const ListContent& list) {
            QStringList out;
            for (int r = 0; r < list.rowCount(); ++r)
                for (int c = 0; c < EntryColumn::kAll; ++c)
                    out << list.cellText(r, c);
            return out;
        };
        const QStringList before = cells(*w->Liste());
        const std::shared_ptr<const ListBox::FrozenRows> frozen = w->Liste()->frozenRows();
        // Keeps the object behind the list, to prove below that the rows were changed in place and
        // not replaced.
        const auto shown = w->Liste()->source();

        add("Editor", "08:00:00", 60 * 60, 100);
        ASSERT_TRUE(db().execute("UPDATE Zeit SET Lohn = Lohn + 50 WHERE AppName = 'Editor'"));
        refresh(w);
        ASSERT_EQ(w->Liste()->source(), shown) << "the booking was not taken into the kept rows in place";
        // The live rows must really have changed, otherwise unchanged frozen rows would prove
        // nothing.
        ASSERT_NE(cells(*w->Liste()), before);

        EXPECT_EQ(cells(*frozen), before);
    }
}

// Bookings, deletes, restores and expenses with the window shown or hidden (autohide, another application in
// front): every refresh leaves the sum labels and the budget line as a full recount gives them, and none of
// them passes over the project to sum it.
TEST_F(DocWindowTest, ShownOrHiddenTheSumsAndBudgetFollowEveryChangeWithoutAPassOverTheProject)
{
    // A budget of 5000000,00 €, far more than the steps below can spend, so no warning box
    // interrupts the run.
    ASSERT_TRUE(db().execute(QStringLiteral("UPDATE Projekt SET Budget = 500000000")));
    for (int i = 0; i < 40; ++i)
        add(i % 3 ? "Editor" : "Browser", QStringLiteral("08:%1:00").arg(i, 2, 10, QLatin1Char('0')), 60 * 60,
            100 + i);
    DocWindow* w = openWindow();
    // The first full read happens here, before tracing starts, because it has to go over all rows.
    w->UpdateListTimed();
    // Statements that sum over the project, counted while the refresh runs.
    struct Trace {
        bool on = false;
        QStringList sums;
    } trace;
    // SQLite calls this back as a statement starts. The callback is plain C and can capture
    // nothing, so it gets the trace object through the context pointer.
    sqlite3_trace_v2(
        db().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* stmt, void*) {
            auto* t = static_cast<Trace*>(context);
            const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            if (t->on && sql.contains(QLatin1String("total("), Qt::CaseInsensitive))
                t->sums << sql;
            return 0;
        },
        &trace);
    // May pick an entry that is already deleted or was never deleted, so deleting and restoring
    // without effect are covered too. Empty if there is no row.
    const auto someRow = [&] {
        auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit ORDER BY random() LIMIT 1"));
        return rs && !rs->eof() ? rs->text(0) : QString();
    };
    // A fixed seed repeats the sequence of steps, though the rows themselves are picked by
    // SQLite's own random().
    std::mt19937 random(27);
    int hiddenRefreshes = 0;
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 5) {
        case 0:
        case 1: // a booking, as the palette books a slice
            add(random() % 2 ? "Editor" : "Mail",
                QStringLiteral("12:%1:%2")
                    .arg(step / 60, 2, 10, QLatin1Char('0'))
                    .arg(step % 60, 2, 10, QLatin1Char('0')),
                qint64(random() % 600) * 60, qint64(random() % 900));
            break;
        case 2:
            setEntriesDeleted(db(), {someRow()}, true);
            break;
        case 3:
            setEntriesDeleted(db(), {someRow()}, false);
            break;
        case 4:
            // Amounts run from -10,00 to 39,99 €, so expenses that lower the sum are included.
            ASSERT_TRUE(Expenses::insertExpense(db(), project.toLongLong(), QStringLiteral("Porto"),
                                                qint64(random() % 5000) - 1000,
                                                QDateTime(QDate(2024, 3, 5), QTime(13, 0))));
            break;
        }
        // Switches between shown and hidden in about a third of the steps, before the refresh, so
        // the change is taken in under either state.
        if (random() % 3 == 0)
            w->setVisible(!w->isVisible());
        hiddenRefreshes += !w->isVisible();
        // Tracing covers the refresh alone; the expected values below come from a recount, which
        // may sum over the project.
        trace.on = true;
        w->UpdateListTimed();
        trace.on = false;
        const qint64 costs = DBUtil::GetProjektSumme(project);
        // Compared after every step, because a running sum that drifts once could be put right by
        // a later full read.
        EXPECT_EQ(w->SummeGeld()->text(), DBUtil::FormatGeldBetrag(costs, true));
        EXPECT_EQ(w->summeZeit()->text(), Util::FormatDauer(DBUtil::CurrentProjektDauer()));
        EXPECT_EQ(w->budget()->text(),
                  budgetShare(costs, 500000000).percent + QStringLiteral(" vom Budget."));
        ASSERT_TRUE(trace.sums.isEmpty()) << trace.sums.join('\n').toStdString();
    }
    // The callback points to a local object, so it must be removed before the test ends and the
    // connection lives on.
    sqlite3_trace_v2(db().handle(), 0, nullptr, nullptr);
    // Makes sure that the random run really had a fair share of refreshes with the window hidden.
    EXPECT_GT(hiddenRefreshes, 40);
}

TEST_F(DocWindowTest, PictureButtonFiresOnReleaseWithThePressedPictureMeanwhile)
{
    CanvasButton button;
    auto picture = std::make_shared<QImage>(4, 4, QImage::Format_ARGB32);
    picture->fill(Qt::white);
    // One transparent pixel beside white ones, to tell apart what darkening does to colour and to
    // alpha.
    picture->setPixelColor(0, 0, Qt::transparent);
    button.setBackdrop(picture);
    // Fixes the size so that (5, 5) lies inside the button and (200, 200) outside.
    button.resize(40, 40);
    QSignalSpy spy(&button, &CanvasButton::Action);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(button.down());
    EXPECT_EQ(button.Backdrop(), button.down());
    EXPECT_EQ(qAlpha(button.down()->pixel(0, 0)), 0) << "transparent stays transparent";
    // White, 255, is halved to about 128; the tolerance allows for rounding.
    EXPECT_NEAR(qGray(button.down()->pixel(1, 1)), 128, 2) << "white shows mid-grey";
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(spy.count(), 1) << "released outside still fires";
    // The very same picture object is back, not a brightened copy of the pressed one.
    EXPECT_EQ(button.Backdrop(), picture);
}
