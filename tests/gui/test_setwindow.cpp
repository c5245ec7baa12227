// The project-set window over a real database: refreshes and their selection, removing, double clicks,
// drops, the project chooser, the five exports byte for byte, and the printed report on a recording
// graphics.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/folderreference.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/graphics.h"
#include "framework/listbox.h"
#include "framework/menus.h"
#include "framework/pagesetup.h"
#include "framework/windowregistry.h"
#include "projectsets/projektwahldialog.h"
#include "projectsets/setwindow.h"
#include "tests/support/openwindows.h"
#include "tests/support/recordinggraphics.h"
#include "tests/support/statementcounter.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <limits>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Kind = GraphicsCall::Kind;

// A file that cannot be opened gives empty bytes, so a missing export shows up as a failed
// comparison in the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the content of an existing file. The assertion inside ends this helper only, not the
// calling test.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(data);
}

// Adds to the scripted dialogs a record of the file names proposed for saving; the answer itself
// still comes from the base class.
class NamingDialogs : public ScriptedDialogs {
public:
    QString saveFile(const QString& title, const QString& defaultName,
                     const QList<FileFilter>& filters) override
    {
        proposed.append(defaultName);
        return ScriptedDialogs::saveFile(title, defaultName, filters);
    }
    QStringList proposed;
};

// Gives each test an app over a test database, scripted dialogs and a fixed clock, with helpers
// that write projects and sets straight into the tables. The window learns of changes by requests
// that it serves later from the event loop, so the pattern is: change, request, waitRefresh, then
// read the rows. Direct SQL does not reach the window by itself and needs an update() first.
// Amounts go in as whole cents, and ids are handled as text.
class SetWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        // The money texts expected below, such as "25,00 €", end with this suffix, including its
        // blank.
        app->pref->geldnachher = QStringLiteral(" €");
        // With a rate other than zero the printed note carries the remark about net amounts; the
        // gauge test sets 0 to get the note without it.
        app->pref->mwst = 19;
        auto d = std::make_unique<NamingDialogs>();
        // The pointer is taken before the move, because install takes over the object and the
        // tests go on scripting it.
        dialogs = d.get();
        Dialogs::install(std::move(d));
        seams.clock->set(QDateTime(QDate(2024, 3, 7), QTime(8, 0)));
    }
    void TearDown() override
    {
        // The forced key state is static and would otherwise hold for the tests that follow.
        Keyboard::setOptionKeyForTesting(std::nullopt);
        // The windows are destroyed before the app and the database, and deferred deletions are
        // carried out in between, so that no window outlives what it works on.
        deleteOpenWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
    }
    Database& db() { return *DBUtil::myDatabase; }
    // Returns the id of the new row. A failed statement is reported but does not stop the test,
    // and the id returned is then not that of a new row.
    qint64 insert(const QString& sql, const QVariantList& values = {})
    {
        EXPECT_TRUE(db().execute(sql, values)) << qPrintable(db().errorMessage());
        return db().lastRowId();
    }
    // Makes a project and returns its id as text. Budget and wage are cents: 10000 shows as
    // "100,00 €".
    QString project(const QString& name, qint64 budget = 0, qint64 lohn = 0, const QString& path = {},
                    bool finished = false)
    {
        const qint64 id =
            insert("INSERT INTO Projekt (Name, Budget, Path, Abgeschlossen) VALUES (?, ?, ?, ?)",
                   {name, budget, path, int(finished)});
        // A project without a wage gets no time entry at all, so its costs come from an empty sum.
        if (lohn)
            insert("INSERT INTO Zeit (ProjektID, Lohn, Spesen, Deleted) VALUES (?, ?, 0, 0)", {id, lohn});
        return QString::number(id);
    }
    // Members are inserted one by one in the given order, and members() reads them back in that
    // order. The empty path means the set has no folder.
    QString newSet(const QString& name, const QStringList& projects)
    {
        const qint64 id = insert("INSERT INTO ProjektSet (Name, Path) VALUES (?, '')", {name});
        for (const QString& p : projects)
            insert("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (?, ?)",
                   {id, p.toLongLong()});
        return QString::number(id);
    }
    // Reads the membership from the database, not from the window, in the order of joining. A
    // failed query reads as an empty list.
    QStringList members(const QString& set)
    {
        QStringList out;
        auto rs = db().select("SELECT ProjektID FROM ProjektSetProjekte WHERE ProjektSet = ? ORDER BY ROWID",
                              {set.toLongLong()});
        for (; rs && !rs->eof(); rs->moveNext())
            out << rs->text(0);
        return out;
    }
    // Opens the set and returns once the window is filled. A second call while the window is open
    // switches the same window to the other set, so earlier pointers stay good.
    SetWindow* open(const QString& set)
    {
        app->OpenProjektSet(set);
        window = Find<SetWindow>();
        EXPECT_NE(window, nullptr);
        waitRefresh();
        return window;
    }
    // Call it directly after the request, before anything runs the event loop: the spy sees only
    // signals emitted after it is made, so a refresh that has already passed would leave it
    // waiting until the two seconds are over.
    void waitRefresh()
    {
        QSignalSpy spy(window, &SetWindow::refreshed);
        EXPECT_TRUE(spy.wait(2000));
    }
    // Joins the four shown cells of each row; empty cells leave bars standing together, as in
    // "Beta|10,00 €||" for a project without budget and share.
    QStringList shownRows()
    {
        QStringList out;
        ListBox* list = window->List();
        for (int row = 0; row < list->rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->cellText(row, c);
            out << cells.join('|');
        }
        return out;
    }
    // The list keeps its selection in source rows, so the shown row is translated first; the two
    // differ once the list is sorted.
    void select(int shownRow) { window->List()->setSelectedRows({window->List()->sourceRowAt(shownRow)}); }
    // The mime data dies when this helper returns, while the dropped items are handled later;
    // DropObject therefore has to take out the addresses during the call.
    void drop(const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        window->DropObject(&mime);
    }
    // Can be called repeatedly, since mkpath also succeeds for a directory that exists.
    QString work()
    {
        const QString path = home.path() + "/work";
        QDir().mkpath(path);
        return path;
    }

    TestHome home;
    SeamGuard seams;
    // Not owned; points at the object handed to Dialogs in SetUp.
    NamingDialogs* dialogs = nullptr;
    std::unique_ptr<App> app;
    // Null until open() has found the window; the fixture does not own it.
    SetWindow* window = nullptr;
};

TEST_F(SetWindowTest, ShowsTheSetWithItsSumsAndSwitchesInPlace)
{
    const QString a = project("Alpha", 10000, 2500);
    const QString b = project("Beta", 0, 1000);
    const QString set1 = newSet("Kunde & Co <1>", {a, b});
    const QString set2 = newSet("Zweiter", {b});
    open(set1);
    EXPECT_EQ(window->windowTitle(), "Kunde & Co <1>");
    // 2500 of 10000 cents give 25%. Beta has no budget, so its budget and share stay empty and do
    // not read as zero.
    EXPECT_EQ(shownRows(), QStringList({"Alpha|25,00 €|100,00 €|25%", "Beta|10,00 €||"}));
    EXPECT_EQ(window->SummeGeld()->text(), "35,00 €");
    EXPECT_EQ(window->summeBudget()->text(), "100,00 €");
    // The share counts just the costs of projects that have a budget: 25,00 of 100,00 is 25%. All
    // costs together, 35,00, would give 35%.
    EXPECT_EQ(window->SummeProzent()->text(), "25%");
    EXPECT_EQ(window->FileCount()->text(), "2 Projekte");
    // As plain text a label shows characters such as < and & literally and never takes them for
    // markup.
    EXPECT_EQ(window->SummeGeld()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(window->delbutton()->isEnabled());

    open(set2);
    // The second set replaces the first in the same window, and the registry still counts one.
    EXPECT_EQ(Find<SetWindow>(), window);
    EXPECT_EQ(WindowRegistry::windows().count(), 1);
    EXPECT_EQ(window->windowTitle(), "Zweiter");
    EXPECT_EQ(shownRows(), QStringList({"Beta|10,00 €||"}));
    EXPECT_EQ(window->summeBudget()->text(), "");
    EXPECT_EQ(window->FileCount()->text(), "1 Projekt");
}

// Sums far wider than their columns: each label shows its whole text, and no two texts overlap.
TEST_F(SetWindowTest, SumLabelsShowWholeFigures)
{
    // The last separator splits off the cents: 99999999999,99 each, and twice that is the
    // 199999999999,98 expected below.
    const qint64 huge = 99'999'999'999'99;
    const QString set = newSet("Kunde", {project("Teuer", huge, huge), project("Auch", huge, huge)});
    open(set);
    QCoreApplication::processEvents(); // the labels' new texts ask for room
    // In order from left to right; the overlap check compares each label with the one before it.
    QLabel* const labels[] = {window->TextSumme(), window->SummeGeld(), window->summeBudget(), window->SummeProzent()};
    ASSERT_EQ(window->SummeGeld()->text(), "199999999999,98 €");
    // Starts at the smallest int so that the first label passes the comparison with a left
    // neighbour it does not have.
    int right = std::numeric_limits<int>::min();
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->width(), textWidth);
        // Right-aligned: the text takes the label's right end.
        const int textLeft = label->geometry().right() - textWidth;
        EXPECT_GT(textLeft, right) << "overlaps the text on its left";
        EXPECT_GE(textLeft, 0);
        right = label->geometry().right();
    }
}

// Thousands of members and sums at the ends of the 64-bit range: the count and the four sums share their
// line without one text running into another, and none is cut at an edge; the window grows as wide as
// they need.
TEST_F(SetWindowTest, TheCountAndTheSumsShareTheirLineWhole)
{
    // One recursive statement makes 7283 projects, P1 to P7283; with the two made below the set
    // has the 7285 members expected.
    ASSERT_TRUE(db().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7283) "
                             "INSERT INTO Projekt (Name, Budget) SELECT 'P' || i, 0 FROM n"));
    // The costs are the smallest 64-bit value plus 100 cents, which ends in 757,08. The budgets
    // are the largest value plus 1, which has no room in 64 bits: the sum stays at the largest
    // value and does not turn negative.
    const QString set = newSet("Kunde", {project("Gutschrift", 1, std::numeric_limits<qint64>::min()),
                                         project("Gross", std::numeric_limits<qint64>::max(), 100)});
    // The pattern matches the generated projects but neither Gutschrift nor Gross, which newSet
    // has already added; a second membership would spoil the count.
    ASSERT_TRUE(db().execute("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) SELECT ?, ROWID FROM "
                             "Projekt WHERE Name LIKE 'P%'",
                             {set.toLongLong()}));
    open(set);
    QCoreApplication::processEvents(); // the labels' new texts ask for room
    QCoreApplication::processEvents();
    ASSERT_EQ(window->FileCount()->text(), "7285 Projekte");
    ASSERT_EQ(window->SummeGeld()->text(), "-92233720368547757,08 €");
    ASSERT_EQ(window->summeBudget()->text(), "92233720368547758,07 €");
    QLabel* const labels[] = {window->FileCount(), window->TextSumme(), window->SummeGeld(),
                              window->summeBudget(), window->SummeProzent()};
    // The labels' positions are relative to this parent, so its width is the right edge their
    // texts must keep to.
    QWidget* content = window->TextSumme()->parentWidget();
    int right = std::numeric_limits<int>::min();
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(label->width(), textWidth) << "cut";
        // The count starts at its label's left end, the others finish at their label's right end.
        // The text's own start and end are compared here, as a label may be wider than its text.
        const bool leftAligned = label == window->FileCount();
        const int textLeft = leftAligned ? label->x() : label->geometry().right() - textWidth;
        EXPECT_GT(textLeft, right) << "runs into the text on its left";
        EXPECT_GE(textLeft, 0);
        EXPECT_LE(textLeft + textWidth, content->width());
        // One pixel of difference is allowed for rounding in the layout.
        EXPECT_LE(qAbs(label->y() - window->TextSumme()->y()), 1) << "not on the sum line";
        right = textLeft + textWidth;
    }
}

TEST_F(SetWindowTest, ManyRequestsInOneEventGiveOneRefresh)
{
    const QString set = newSet("Kunde", {project("A", 0, 1), project("B", 0, 2)});
    open(set);
    // Returns how many SQL statements a burst of requests costs, and checks that the burst ends in
    // exactly one refreshed signal.
    const auto statementsOf = [&](int requests) {
        QTest::qWait(50); // the activation of the window opened last has come and gone
        // Counting begins after the pause, so statements caused by the activation are not charged
        // to the requests.
        StatementCounter counter(db());
        QSignalSpy spy(window, &SetWindow::refreshed);
        for (int i = 0; i < requests; ++i)
            window->update();
        EXPECT_TRUE(spy.wait(2000));
        // Waits on after the first signal: a second refresh would arrive in this time and make the
        // count 2.
        QTest::qWait(20);
        EXPECT_EQ(spy.count(), 1);
        return counter.count;
    };
    const int one = statementsOf(1);
    EXPECT_GT(one, 0);
    // An equal count for 25 requests and for one shows that the requests are merged, not merely
    // that the signal is sent once.
    EXPECT_EQ(statementsOf(25), one);

    // A window that shows no valid set runs no SQL at all.
    window->CloseProjektSet();
    // The refreshed signal still comes for a closed set, which is why the same helper works here;
    // it just costs no statement.
    EXPECT_EQ(statementsOf(3), 0);
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_EQ(window->FileCount()->text(), "0 Projekte");
}

TEST_F(SetWindowTest, SelectionSurvivesRefillsAndRemoveTakesOnlyTheMembership)
{
    const QString a = project("Alpha", 0, 100);
    const QString b = project("Beta", 0, 200);
    const QString set = newSet("Kunde", {a, b});
    newSet("Anderer", {b});
    open(set);
    select(1);
    EXPECT_TRUE(window->delbutton()->isEnabled());
    window->update();
    waitRefresh();
    // The refill replaces the rows, yet the selection comes back. What selectedRows gives are
    // source rows, hence the translation by shownRowOf before the name is read.
    ASSERT_EQ(window->List()->selectedRows().size(), 1u);
    EXPECT_EQ(window->List()->cellText(window->List()->shownRowOf(window->List()->selectedRows()[0]), 0),
              "Beta");
    EXPECT_TRUE(window->delbutton()->isEnabled());

    window->delbutton()->click();
    waitRefresh();
    EXPECT_EQ(members(set), QStringList{a});
    // "2" is the set "Anderer", the second one made in this database; it shares Beta and must keep
    // it.
    EXPECT_EQ(members("2"), QStringList{b});
    // The recorded time belongs to the project, so leaving a set must not delete it.
    EXPECT_EQ(db().select("SELECT count(*) FROM Zeit WHERE ProjektID = " + b)->int64(0), 1);
    EXPECT_EQ(shownRows(), QStringList({"Alpha|1,00 €||"}));
    EXPECT_TRUE(window->List()->selectedRows().empty());
    EXPECT_FALSE(window->delbutton()->isEnabled());

    // Removed, it can join again.
    EXPECT_TRUE(app->AddProjectToProjectSet(b, set));
    // The project joins through the app this time, not through the window, and lands at the end of
    // the order.
    EXPECT_EQ(members(set), QStringList({a, b}));
}

TEST_F(SetWindowTest, ADoubleClickMakesTheRowsProjectCurrent)
{
    const QString a = project("Alpha");
    const QString b = project("Beta");
    open(newSet("Kunde", {a, b}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ListBox* list = window->List();
    // Below the rows with nothing selected: nothing happens.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
    // Taken from the model index of row 1, so the click hits Beta whatever the row height is.
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(DBUtil::CurrentProjectID, b);
    // The set window stays open after a double click, unlike the list windows, which close on
    // opening something.
    EXPECT_EQ(Find<SetWindow>(), window);
}

TEST_F(SetWindowTest, DropsAreTakenInOrderAfterTheDropWithMessagesNamingTheFile)
{
    const QString folder = work() + "/Kunde";
    // The lambda makes the folder first, because the reference is made from a path that should
    // exist by then. The project lies one level below the folder that is dropped.
    const QString inside = project("Drin", 0, 0, [&] {
        QDir().mkpath(folder + "/Drin");
        return FolderReference::make(folder + "/Drin");
    }());
    const QString valid = project("Gültig");
    const QString set = newSet("Kunde", {});
    open(set);

    const QString d = work();
    // A Klp file holds a name in its first line and the project id in its second. The capital
    // extension shows that case does not matter.
    writeFile(d + "/gut.KLP", "Gültig\n" + valid.toUtf8() + "\n");
    // The second line is no number, so the file itself is reported as invalid.
    writeFile(d + "/ungueltig.klp", "Name\nzwölf\n");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    writeFile(d + "/alt.klp", QByteArray("\x00\x01\x02\x03binary", 10));
    // A well-formed id without a project: the message is that the project was not found, not that
    // the file is invalid.
    writeFile(d + "/fehlt.klp", "Name\n4711\n");
    // The number is beyond the largest 64-bit integer, about 9.22 times 10 to the 18th, and is
    // answered like an unknown project.
    writeFile(d + "/riesig.klp", "Name\n9999999999999999999\n");
    writeFile(d + "/notiz.txt", "Gültig\n1\n");
    // Opening a pipe for reading normally blocks until somebody writes to it. The expected outcome
    // is a message about the file, with the window still responding.
    ASSERT_EQ(mkfifo(QFile::encodeName(d + "/rohr.klp").constData(), 0600), 0);
    writeFile(d + "/gesperrt.klp", "Name\n1\n");
    QFile::setPermissions(d + "/gesperrt.klp", QFileDevice::Permissions());
    // Tries the access itself, since the permission bits do not bind root; the result decides
    // whether a sixth message is expected.
    const bool unreadable = !QFile(d + "/gesperrt.klp").open(QIODevice::ReadOnly); // root reads anything

    // Good and bad items are mixed: the web address and the text file are passed over without a
    // message, the five bad files come before the good one, and the folder brings in the project
    // stored below it.
    drop({QUrl("https://example.org/x.klp"), QUrl::fromLocalFile(d + "/ungueltig.klp"),
          QUrl::fromLocalFile(d + "/alt.klp"), QUrl::fromLocalFile(d + "/fehlt.klp"),
          QUrl::fromLocalFile(d + "/riesig.klp"), QUrl::fromLocalFile(d + "/rohr.klp"),
          QUrl::fromLocalFile(d + "/notiz.txt"), QUrl::fromLocalFile(d + "/gut.KLP"),
          QUrl::fromLocalFile(folder), QUrl::fromLocalFile(d + "/gesperrt.klp")});
    // Nothing inside the drop event itself.
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(members(set).isEmpty());
    // The next item waits until the box of the one before is closed.
    QStringList membersWhileOpen;
    // Runs while a message box is open and notes how many members the set has at that moment.
    dialogs->whileOpen = [&] { membersWhileOpen << QString::number(members(set).size()); };
    // The refresh follows the handling of the whole drop, so waiting for it also waits for the
    // messages.
    waitRefresh();

    QStringList expected = {"Diese Datei ist keine gültige Klp Datei: ungueltig.klp",
                            "Diese Datei ist keine gültige Klp Datei: alt.klp",
                            "Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: fehlt.klp",
                            "Das Projekt zu dieser Klp Datei konnte nicht gefunden werden: riesig.klp",
                            "Die Datei rohr.klp kann nicht geöffnet werden."};
    if (unreadable)
        expected << "Die Datei gesperrt.klp kann nicht geöffnet werden.";
    EXPECT_EQ(dialogs->messages, expected);
    // The five bad files precede the good one, so the set must still be empty at each of their
    // boxes. A sixth entry, if there is one, belongs to the locked file, which comes after the
    // members have joined, and is left out.
    EXPECT_EQ(membersWhileOpen.mid(0, 5), QStringList({"0", "0", "0", "0", "0"}));
    // The dropped file's project comes before the folder's, as in the order of the drop, although
    // the folder's project has the lower id.
    EXPECT_EQ(members(set), QStringList({valid, inside}));
    EXPECT_EQ(shownRows().size(), 2);

    // The same file again: no change, no message.
    dialogs->messages.clear();
    drop({QUrl::fromLocalFile(d + "/gut.KLP")});
    waitRefresh();
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(members(set), QStringList({valid, inside}));
}

TEST_F(SetWindowTest, TheChooserAddsOneProjectAndIsClosedAfterEachUse)
{
    const QString a = project("Alpha", 0, 0, {}, true);
    const QString b = project("Beta");
    const QString set = newSet("Kunde", {});
    open(set);

    // One use of the chooser: what is done in the dialog and which members the set must have
    // afterwards.
    struct Step {
        const char* name;
        std::function<void(ProjektWahlDialog*)> act;
        QStringList members;
    };
    // The steps work on one set and build on each other, so each expected list includes what
    // earlier steps added. Their order matters.
    const QList<Step> steps = {
        {"cancel", [](ProjektWahlDialog* c) { c->CancelButton()->click(); }, {}},
        {"escape", [](ProjektWahlDialog* c) { QTest::keyClick(c, Qt::Key_Escape); }, {}},
        {"double click below the rows, then cancel",
         [](ProjektWahlDialog* c) {
             // The point lies near the bottom edge, below the two rows. Such a click must neither
             // accept nor close the dialog, so the step still has to cancel it.
             QTest::mouseDClick(c->List()->viewport(), Qt::LeftButton, {},
                                QPoint(5, c->List()->viewport()->height() - 3));
             EXPECT_TRUE(c->isVisible());
             EXPECT_FALSE(c->ok);
             c->CancelButton()->click();
         },
         {}},
        {"add the finished one",
         [](ProjektWahlDialog* c) {
             // Here the button is disabled from the start, until a row is selected.
             EXPECT_FALSE(c->DefaultButton()->isEnabled());
             c->List()->setSelectedRows({0});
             EXPECT_TRUE(c->DefaultButton()->isEnabled());
             c->DefaultButton()->click();
         },
         {a}},
        {"double click on a row",
         [](ProjektWahlDialog* c) {
             QTest::mouseDClick(c->List()->viewport(), Qt::LeftButton, {},
                                c->List()->visualRect(c->List()->model()->index(1, 0)).center());
         },
         {a, b}},
        {"the same one again stays once",
         [](ProjektWahlDialog* c) {
             // Row 1 is Beta, a member since the step before; choosing it again must not add a
             // second membership.
             c->List()->setSelectedRows({1});
             QTest::keyClick(c, Qt::Key_Return);
         },
         {a, b}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Turns null by itself when the dialog is destroyed, so the check after the click never
        // touches a dead object.
        QPointer<ProjektWahlDialog> seen;
        // Must be set up before the click: the click comes back only when the dialog is done, so
        // the dialog has to be operated from its own event loop.
        QTimer::singleShot(0, [&] {
            seen = Find<ProjektWahlDialog>();
            ASSERT_NE(seen, nullptr);
            ASSERT_TRUE(seen->isVisible());
            // Every project, finished ones too, with the finished name in italics only.
            ASSERT_EQ(seen->List()->rowCount(), 2);
            EXPECT_EQ(seen->List()->cellText(0, 0), "Alpha");
            EXPECT_TRUE(seen->List()->source()->cellStyle(0, 0).italic);
            EXPECT_FALSE(seen->List()->source()->cellStyle(0, 1).italic);
            EXPECT_FALSE(seen->List()->source()->cellStyle(1, 0).italic);
            step.act(seen);
        });
        window->PushButton1()->click();
        // The dialog may be destroyed or merely hidden at this point; the registry must not find
        // it in either case.
        EXPECT_TRUE(seen.isNull() || !seen->isVisible());
        EXPECT_EQ(Find<ProjektWahlDialog>(), nullptr);
        EXPECT_EQ(members(set), step.members);
    }
}

TEST_F(SetWindowTest, AltOrShiftChoosesAFolderInstead)
{
    const QString folder = work() + "/Kunde";
    QDir().mkpath(folder + "/Offen");
    QDir().mkpath(folder + "/Fertig");
    // The trailing underscore keeps the name apart from the fixture's open(), which is called
    // further down. This is the one project both unfinished and below the folder, so it alone may
    // join.
    const QString open_ = project("Offen", 0, 0, FolderReference::make(folder + "/Offen"));
    project("Fertig", 0, 0, FolderReference::make(folder + "/Fertig"), true);
    project("Draußen");
    const QString set = newSet("Kunde", {});
    open(set);
    Keyboard::setOptionKeyForTesting(true);
    // No path is scripted yet, which the dialogs answer like a cancelled chooser.
    window->PushButton1()->click(); // cancelled: nothing
    EXPECT_TRUE(members(set).isEmpty());
    dialogs->paths.push_back(folder);
    window->PushButton1()->click();
    // The membership is written during the click; only the window's list waits for the refresh.
    EXPECT_EQ(members(set), QStringList{open_});
    // The cancelled chooser counts too, so both clicks have asked for a folder.
    EXPECT_EQ(dialogs->chooserTitles.size(), 2);
    EXPECT_EQ(Find<ProjektWahlDialog>(), nullptr);
    waitRefresh();
    EXPECT_EQ(shownRows(), QStringList{"Offen|0,00 €||"});
}

TEST_F(SetWindowTest, TheFiveExportsWriteTheFourShownColumns)
{
    // The tab in the name would split the cell into two columns of a text export; the expected
    // bytes have a blank in its place.
    const QString a = project("Küche\tBad", 10000, 15000);
    const QString b = project("Ärger <&>", 0, 50);
    open(newSet("Kunde", {a, b}));
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTemporaryDir out;
    // Scripts the path the save dialog will answer, chooses the menu item and returns what was
    // written. The path has to be queued first, because the dialog is answered during the choice.
    const auto exported = [&](const char* item, const QString& name) {
        const QString path = out.filePath(name);
        dialogs->paths.push_back(path);
        MenuItem* menuItem = Menu::instance()->find(QString::fromLatin1(item));
        EXPECT_TRUE(Menu::instance()->choose(menuItem)) << item;
        return readAll(path);
    };
    // The same table as in the UTF-8 case, but with one byte for each umlaut and euro sign; a
    // carriage return ends each line. The literal is broken after \x9F because the c that follows
    // is a hex digit and would be read as part of the escape.
    const QByteArray macRoman = "Projekt\tSumme\tBudget\t%\r"
                                "K\x9F"
                                "che Bad\t150,00 \xDB\t100,00 \xDB\t150%\r"
                                "\x80rger <&>\t0,50 \xDB\t\t\r";
    const struct {
        const char* item;
        const char* extension;
        QByteArray bytes;
    } texts[] = {
        {"ExportFuerExcel", ".xls", macRoman},
        {"ExportFuerAppleWorks", ".txt", macRoman},
        {"ExportAlsTextdatei", ".txt", macRoman},
        {"ExportAlsTextdateiinUTF8", ".txt",
         "\xEF\xBB\xBFProjekt\tSumme\tBudget\t%\rKüche Bad\t150,00 €\t100,00 €\t150%\rÄrger <&>\t0,50 "
         "€\t\t\r"},
    };
    // Naming the file after the menu item keeps the two .txt exports with equal content apart.
    for (const auto& t : texts) {
        EXPECT_EQ(exported(t.item, QString::fromLatin1(t.item) + t.extension), t.bytes) << t.item;
        // The proposal is the set's name with the extension of the format.
        EXPECT_EQ(dialogs->proposed.last(), QString("Kunde") + t.extension);
    }
    const QByteArray html = exported("ExportAlsHTMLDatei", "set.html");
    EXPECT_TRUE(html.contains("<th>Projekt</th><th>Summe</th><th>Budget</th><th>%</th></tr>"))
        << html.constData();
    // Both spellings of the umlaut are valid HTML and accepted; the characters < & > must be
    // escaped in either case.
    EXPECT_TRUE(html.contains("<td>&Auml;rger &lt;&amp;&gt;</td>") ||
                html.contains("<td>Ärger &lt;&amp;&gt;</td>"))
        << html.constData();
    // The foot adds up the costs, 150,00 + 0,50, and leaves the budget and share cells empty.
    EXPECT_TRUE(html.contains("<tfoot>\n<tr>\n<td></td><td>150,50 €</td><td></td><td></td></tr>\n</tfoot>"))
        << html.constData();
    // Two rows and the foot, four cells each: no row id.
    EXPECT_EQ(html.count("<td>"), 12);
    EXPECT_EQ(dialogs->proposed.last(), "Kunde.html");

    // A set without a name proposes a visible file name.
    ASSERT_TRUE(db().execute("UPDATE ProjektSet SET Name = ''"));
    // The one set of this test has id 1. Opening it again makes the window read the emptied name.
    open("1");
    exported("ExportAlsTextdatei", "leer.txt");
    EXPECT_EQ(dialogs->proposed.last(), "Projektset.txt");
    EXPECT_TRUE(dialogs->messages.isEmpty()) << qPrintable(dialogs->messages.join('\n'));

    // Print and the exports can be chosen also with an empty list.
    ASSERT_TRUE(db().execute("DELETE FROM ProjektSetProjekte"));
    window->update();
    waitRefresh();
    // The state of the menu items is worked out anew for the empty list before it is checked.
    Menu::instance()->enableMenuItems();
    for (const char* item :
         {"FilePrint", "ExportFuerExcel", "ExportFuerAppleWorks", "ExportAlsTextdatei",
          "ExportAlsTextdateiinUTF8", "ExportAlsHTMLDatei", "FileExporttotable", "FileClose"})
        EXPECT_TRUE(Menu::instance()->find(QString::fromLatin1(item))->isEnabled()) << item;
    EXPECT_TRUE(Menu::instance()->choose(Menu::instance()->find("FileClose")));
    // Closing may leave the destruction of the window to a posted event, which is delivered here
    // before the lookup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Find<SetWindow>(), nullptr);
}

// The report on a recording graphics: W = 523 gives the edges 60, 328, 432 and 493.
class SetPrintTest : public SetWindowTest {
protected:
    // Queues a printer for the next print dialog, prints and returns what was drawn. The record is
    // shared because it must outlive the graphics object. Its height is the variable one, as it
    // decides the page breaks.
    std::shared_ptr<GraphicsRecord> print(int height)
    {
        auto record = std::make_shared<GraphicsRecord>();
        dialogs->printers.push_back(
            [record, height] { return std::make_unique<RecordingGraphics>(523, height, record); });
        // An old counter value on purpose: the pages must still be numbered from 1.
        window->pagenr = 7;
        window->Print();
        EXPECT_TRUE(record->released);
        return record;
    }
    // Finds texts by their beginning and keeps the order of drawing, so the results can be
    // compared with the list by index.
    std::vector<GraphicsCall> withText(const GraphicsRecord& r, const QString& prefix)
    {
        std::vector<GraphicsCall> out;
        for (const GraphicsCall& c : r.texts())
            if (c.text.startsWith(prefix))
                out.push_back(c);
        return out;
    }
};

TEST_F(SetPrintTest, RowsPageBreaksAndSums)
{
    // Rows stand 20 apart from 150 on, and the rule follows the last one: 22 rows put it at 150 +
    // 22 * 20 = 590. With 23 it would be at 610, so the sums move to page 2 and start at 150. A
    // page of 720 takes 25 rows; the 26th opens page 2 and pushes the rule to 170. At height 200
    // each row fills a page, and the sums need a fourth.
    const struct {
        int rows;
        int height;
        int pages;
        int sumsPage;
        double ruleY;
    } cases[] = {
        {0, 720, 1, 1, 150},  {22, 720, 1, 1, 590}, {23, 720, 2, 2, 150},
        {25, 720, 2, 2, 150}, {26, 720, 2, 2, 170}, {3, 200, 4, 4, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 rows, H %2").arg(c.rows).arg(c.height).toStdString());
        // Only the memberships go; the projects of earlier cases remain with the same names, but
        // the new set does not contain them.
        ASSERT_TRUE(db().execute("DELETE FROM ProjektSetProjekte"));
        QStringList ids;
        for (int i = 0; i < c.rows; ++i)
            ids << project(QString("Zeile%1").arg(i, 2, 10, QChar('0')), 0, 100);
        const QString set = newSet("Kunde", ids);
        open(set);
        const auto record = print(c.height);
        EXPECT_EQ(record->pages(), c.pages);
        // Every row exactly once, the first of a page at 150, in list order.
        const auto rows = withText(*record, "Zeile");
        // Fatal, because the loop below indexes the rows by the expected number.
        ASSERT_EQ(int(rows.size()), c.rows);
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(rows[i].text, QString("Zeile%1").arg(i, 2, 10, QChar('0')));
            EXPECT_EQ(rows[i].x, 60);
        }
        if (c.rows == 26) {
            EXPECT_EQ(rows[25].page, 2);
            EXPECT_EQ(rows[25].y, 150);
        }
        const auto pageTexts = withText(*record, "Seite ");
        ASSERT_EQ(int(pageTexts.size()), c.pages);
        for (int p = 0; p < c.pages; ++p)
            EXPECT_EQ(pageTexts[p].text, QString("Seite %1").arg(p + 1));
        // Every page's foot names the product, its version and the copyright.
        const auto product = withText(*record, "Kalupter ");
        ASSERT_EQ(int(product.size()), c.pages);
        EXPECT_EQ(product[0].text, QString::fromUtf8("Kalupter " KALUPTER_VERSION " – © 2026 die Kalupter-Entwickler"));
        EXPECT_EQ(product[0].x, 60);
        EXPECT_EQ(product[0].y, c.height - 50);
        const auto sums = withText(*record, "Summe der Kosten: ");
        ASSERT_EQ(sums.size(), 1u);
        EXPECT_EQ(sums[0].page, c.sumsPage);
        EXPECT_EQ(sums[0].y, c.ruleY + 20);
        EXPECT_EQ(sums[0].text, "Summe der Kosten: " + window->SummeGeld()->text());
        const auto lines = record->ofKind(Kind::Line);
        // Skips the line above the foot, 65 from the bottom, so that the first one left is the
        // rule over the sums.
        const auto rule = std::find_if(lines.begin(), lines.end(),
                                       [&](const GraphicsCall& l) { return l.y != c.height - 65; });
        ASSERT_NE(rule, lines.end());
        EXPECT_EQ(rule->y, c.ruleY);
        EXPECT_EQ(rule->page, c.sumsPage);
        EXPECT_TRUE(withText(*record, "Summe der Budgets: ").empty());
        // Without a budget the note is the net remark alone, at x 60.
        const auto note = withText(*record, " (alle Beträge in netto)");
        // The note is repeated on each page, not just on the one with the sums.
        ASSERT_EQ(int(note.size()), c.pages);
        EXPECT_EQ(note[0].x, 60);
        EXPECT_EQ(note[0].y, c.height - 70);
        EXPECT_TRUE(record->ofKind(Kind::Rect).empty());
    }
}

TEST_F(SetPrintTest, BudgetGaugeAndNote)
{
    // The gauge is 100 wide: 50% gives 50 green and 50 grey. Negative costs leave the green bar at
    // width 0, a full budget has no grey bar, and 150% gives one red bar that stops at 100.
    const struct {
        qint64 budget, costs;
        std::vector<std::pair<QColor, double>> bars; // colour and width, from x 60 on
        const char* note;
    } cases[] = {
        {10000,
         -2000,
         {{QColor(0, 102, 0), 0}, {QColor(200, 200, 200), 100}},
         "Budget: -20,00 € von 100,00 € (-20%)"},
        {10000,
         5000,
         {{QColor(0, 102, 0), 50}, {QColor(200, 200, 200), 50}},
         "Budget: 50,00 € von 100,00 € (50%)"},
        {10000, 10000, {{QColor(0, 102, 0), 100}}, "Budget: 100,00 € von 100,00 € (100%)"},
        {10000, 15000, {{QColor(204, 0, 0), 100}}, "Budget: 150,00 € von 100,00 € (150%)"},
    };
    // A rate of 0 drops the net remark, so the note can be compared as a whole.
    app->pref->mwst = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_TRUE(db().execute("DELETE FROM ProjektSetProjekte"));
        open(newSet("Kunde", {project("Mit Budget", c.budget, c.costs)}));
        const auto record = print(720);
        const auto rects = record->ofKind(Kind::Rect);
        ASSERT_EQ(rects.size(), c.bars.size());
        // Each bar must begin exactly where the one before it ends.
        double x = 60;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].color, c.bars[i].first);
            EXPECT_EQ(rects[i].x, x);
            EXPECT_EQ(rects[i].width, c.bars[i].second);
            EXPECT_EQ(rects[i].y, 640);
            EXPECT_EQ(rects[i].height, 12);
            x += rects[i].width;
        }
        const GraphicsCall* note = record->text(QString::fromUtf8(c.note));
        ASSERT_NE(note, nullptr);
        // The note starts 20 to the right of the gauge, which ends at 160 even when it is
        // overdrawn.
        EXPECT_EQ(note->x, 180);
        EXPECT_EQ(note->y, 650);
        // Black also over budget; only the bar changes its colour.
        EXPECT_EQ(note->color, QColor(0, 0, 0));
        // One row: the rule at 170, the costs at 190, the budgets with their share at 210.
        const auto budgets = withText(*record, "Summe der Budgets: ");
        ASSERT_EQ(budgets.size(), 1u);
        EXPECT_EQ(budgets[0].y, 210);
        // The search is by beginning, so the note, which has the share inside its text, is not
        // among the hits.
        const auto shares = withText(*record, window->SummeProzent()->text());
        ASSERT_EQ(shares.size(), 2u); // the row's cell and the sum
        EXPECT_EQ(shares[1].y, 210);
    }
    // A cancelled print dialog keeps the page counter.
    window->pagenr = 3;
    // No printer is queued any more, and the dialog answers as cancelled.
    window->Print();
    EXPECT_EQ(window->pagenr, 3);
}

// Sums at the ends of the 64-bit range make the budget note longer than the page is wide: it goes on as many
// lines as it needs, above the foot and inside the right margin, and the rows keep clear of it. Printed into
// a real PDF and read back.
TEST_F(SetPrintTest, AVeryLongBudgetNoteStaysOnThePage)
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    // Without both tools the whole test is skipped, the part on the recording graphics included.
    if (pdftotext.isEmpty() || pdftoppm.isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    // Budget and costs are both at the largest value, which gives 100%. The 40 rows added below
    // would take the costs over it; the expected note still names the largest value.
    QStringList ids{project("Gross", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max())};
    for (int i = 0; i < 40; ++i)
        ids << project(QString("Zeile%1").arg(i, 2, 10, QChar('0')), 0, 100);
    open(newSet("Kunde", ids));
    const QString full = QString::fromUtf8(
        "Budget: 92233720368547758,07 € von 92233720368547758,07 € (100%) (alle Beträge in netto)");

    // On the recording graphics: every line inside the margin, the last where a single line stands, the
    // others above it, and the last row above the first line.
    const auto record = print(720);
    std::vector<GraphicsCall> lines;
    // On page 1 the texts at x 180 in the lower part of the page are the lines of the note.
    for (const GraphicsCall& c : record->texts(1))
        if (c.x == 180 && c.y > 600)
            lines.push_back(c);
    ASSERT_GE(lines.size(), 2u);
    QStringList texts;
    for (const GraphicsCall& c : lines) {
        texts << c.text;
        // Each line is measured in the font and size it was drawn with and has to end at 493, the
        // right edge.
        RecordingGraphics measure(523, 720);
        measure.setTextFont(c.font);
        measure.setTextSize(c.size);
        EXPECT_LE(c.x + measure.stringWidth(c.text), 523 - 30) << c.text.toStdString();
    }
    // Joining with single blanks restores the text, so lines break at blanks only and nothing is
    // lost or repeated.
    EXPECT_EQ(texts.join(' '), full);
    EXPECT_EQ(lines.back().y, 650);
    EXPECT_LT(lines.front().y, lines.back().y);
    double lastRow = 0;
    // With 41 rows the list runs past page 1, so its last row there comes as close to the note as
    // the layout allows.
    for (const GraphicsCall& c : withText(*record, "Zeile"))
        if (c.page == 1)
            lastRow = std::max(lastRow, c.y);
    // Asks for more than 13 between the two positions, room for the height of the letters.
    EXPECT_LT(lastRow + 4, lines.front().y - 9) << "a row runs into the note";

    // In a PDF: the whole note is there, and nothing is drawn beyond the page's right margin.
    const QString out = QDir::temp().filePath(QStringLiteral("kalupter-set-note"));
    // The folder has a fixed name, so output of an earlier run is removed; otherwise an old page
    // could be tested in place of a new one.
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    const QString pdf = out + QStringLiteral("/set.pdf");
    // This printer writes to a file, with the layout of a default page setup.
    dialogs->printers.push_back([pdf] { return PrinterGraphics::pdfFile(pdf, PageSetup().layout()); });
    window->Print();
    QProcess text;
    text.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    // Simplifying turns line breaks and runs of blanks into single blanks, so text wrapped on the
    // page can be found in one piece.
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const char* part :
         {"Budget: 92233720368547758,07 € von 92233720368547758,07 €", "(100%)", "(alle Beträge in netto)"})
        EXPECT_TRUE(printed.contains(QString::fromUtf8(part))) << part;
    QProcess render;
    // Renders only page 1 and at 72 dpi, so the distances in points can be used directly as
    // pixels.
    render.start(pdftoppm, {"-r", "72", "-png", "-f", "1", "-l", "1", pdf, out + QStringLiteral("/page")});
    ASSERT_TRUE(render.waitForFinished(30000));
    const QImage page(out + QStringLiteral("/page-1.png"));
    ASSERT_FALSE(page.isNull());
    // 72 dpi: a point is a pixel; the printable area starts 36 in, its right margin 30 from its end.
    const int marginStart = 36 + 523 - 30 + 2;
    // Counts pixels darker than half lightness from x = 531 on, two beyond the margin, so faint
    // smoothing at the edge of a letter does not count.
    int ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = marginStart; x < page.width(); ++x)
            ink += page.pixelColor(x, y).lightness() < 128;
    EXPECT_EQ(ink, 0) << "drawn beyond the right margin";
}

} // namespace
