// The preferences window, the SQL console's window and the about box over a real database and the real
// preferences object; the front-process source is a double.
#include "core/pictures.h"
#include "core/util.h"
#include "platform/frontprocess.h"
#include "preferences/aboutboxwindow.h"
#include "preferences/prefwindow.h"
#include "preferences/sqlwindow.h"
#include "projectfixture.h"
#include "projectwindow/entrylist.h"
#include "tracking/myidletimermac.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <functional>

namespace {

using namespace Qt::StringLiterals;

// Runs the preferences window, the SQL console and the about box and checks what they show, store
// and leave behind. A preferences test sets values in the real preferences object, opens the
// window modally through runWindow, works its controls in a callback and compares the object after
// the window is gone. The console and the about box are shown without blocking, so their tests
// operate them directly. This class answers whether window titles can be read, so that a test can
// change the answer while the window is open.
class FixedTitles : public FrontProcessSource {
public:
    explicit FixedTitles(bool readable) : readable(readable) {}
    FrontProcessInfo frontProcess() override { return {}; }
    QString frontWindowTitle() override { return {}; }
    // Reads the field at each call, so flipping it changes the answer from then on.
    bool windowTitlesReadable() override { return readable; }
    bool readable;
};

class PrefWindowTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        auto titles = std::make_unique<FixedTitles>(true);
        // Ownership moves to install below; this plain pointer stays behind so a test can flip the
        // answer. It must not be used once TearDown has replaced the source.
        titles_ = titles.get();
        FrontProcessSource::install(std::move(titles));
        // A fixed day gives the date rows a known text.
        seams.clock->set(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    }
    void TearDown() override
    {
        // The double is withdrawn before the fixture takes down the rest, the reverse of the order
        // in SetUp.
        FrontProcessSource::install(nullptr);
        ProjectFixture::TearDown();
    }
    ::pref& p() { return *app->pref; }

    // Shows the window modally as the menu command does; `inWindow` runs while it is open and must end it.
    void runWindow(const std::function<void(prefWindow*)>& inWindow)
    {
        bool ran = false;
        // ShowModal blocks, so the callback is queued first and runs in the window's own event
        // loop. Find, unlike Implicit, does not create the window, so a null result means that
        // none was opened.
        QTimer::singleShot(0, [&] {
            prefWindow* w = Find<prefWindow>();
            ASSERT_NE(w, nullptr);
            ran = true;
            inWindow(w);
        });
        QTimer guard;
        guard.setSingleShot(true);
        // Ends a forgotten window as Cancel after five seconds, so a failing test stores nothing
        // and does not hang.
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (prefWindow* w = Find<prefWindow>())
                w->reject();
        });
        guard.start(5000);
        Implicit<prefWindow>()->ShowModal();
        EXPECT_TRUE(ran);
        // Closing deletes the window through a posted event. Flushing it here lets the next run
        // build a new window from the current preferences instead of meeting the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Find<prefWindow>(), nullptr) << "a closed window is gone";
    }
    // Sends real key strokes, because setText would not exercise the limits on typing. The
    // Backspace clears the selection on its own, so an empty text leaves the field blank.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    FixedTitles* titles_ = nullptr;
};

TEST_F(PrefWindowTest, StoredValuesShowTheirRowAndAnUntouchedOkKeepsThem)
{
    // Each case stores a value, reads how the window shows it, presses OK and reads the preference
    // again. Everything is compared as text so that numbers and strings fit one table. A shown
    // "-1" means that no row is selected, and OK must then keep the stored value, as with
    // zeitanzeige 9. A savertime of 90 does select a row, 90 / 60 = 1, so OK stores 60.
    const struct {
        const char* name;
        std::function<void(::pref&)> store;
        std::function<QString(prefWindow*)> shown;
        std::function<QString(const ::pref&)> kept;
        QString shownText;
        QString keptText;
    } cases[] = {
        {"zeitanzeige in range", [](::pref& p) { p.zeitanzeige = 3; },
         [](prefWindow* w) { return QString::number(w->PopupZeit()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.zeitanzeige); }, "3", "3"},
        {"zeitanzeige without a row", [](::pref& p) { p.zeitanzeige = 9; },
         [](prefWindow* w) { return QString::number(w->PopupZeit()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.zeitanzeige); }, "-1", "9"},
        {"datumsanzeige without a row", [](::pref& p) { p.datumsanzeige = -2; },
         [](prefWindow* w) { return QString::number(w->popupDatum()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.datumsanzeige); }, "-1", "-2"},
        {"savertime in whole minutes", [](::pref& p) { p.savertime = 300; },
         [](prefWindow* w) { return w->Popuppause()->currentText(); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "5", "300"},
        {"savertime none", [](::pref& p) { p.savertime = 0; },
         [](prefWindow* w) { return w->Popuppause()->currentText(); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "nie", "0"},
        {"savertime 90 s shows one minute and stores it", [](::pref& p) { p.savertime = 90; },
         [](prefWindow* w) { return w->Popuppause()->currentText(); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "1", "60"},
        {"savertime under a minute is no break switched off", [](::pref& p) { p.savertime = 30; },
         [](prefWindow* w) { return QString::number(w->Popuppause()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "-1", "30"},
        {"savertime above twenty minutes", [](::pref& p) { p.savertime = 1260; },
         [](prefWindow* w) { return QString::number(w->Popuppause()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "-1", "1260"},
        {"savertime negative", [](::pref& p) { p.savertime = -60; },
         [](prefWindow* w) { return QString::number(w->Popuppause()->currentIndex()); },
         [](const ::pref& p) { return QString::number(p.savertime); }, "-1", "-60"},
        {"WelchesProfil without a radio button", [](::pref& p) { p.WelchesProfil = 7; },
         [](prefWindow* w) {
             // Adds up the checked buttons: 0 proves that none of the three is selected, whichever
             // one might have been wrong.
             return QString::number(int(w->RadioProfil(0)->isChecked()) +
                                    int(w->RadioProfil(1)->isChecked()) +
                                    int(w->RadioProfil(2)->isChecked()));
         },
         [](const ::pref& p) { return QString::number(p.WelchesProfil); }, "0", "7"},
        {"WelchesProfil 2", [](::pref& p) { p.WelchesProfil = 2; },
         [](prefWindow* w) { return QString::number(int(w->RadioProfil(2)->isChecked())); },
         [](const ::pref& p) { return QString::number(p.WelchesProfil); }, "1", "2"},
        {"mwst shown with two decimals, kept exactly", [](::pref& p) { p.mwst = 19.999; },
         [](prefWindow* w) { return w->MWST()->text(); },
         [](const ::pref& p) { return QString::number(p.mwst); }, "20,00", "19.999"},
        {"money text longer than the typing limit", [](::pref& p) { p.geldvorher = "EUR ≈ "; },
         [](prefWindow* w) { return w->vor()->text(); }, [](const ::pref& p) { return p.geldvorher; },
         "EUR ≈ ", "EUR ≈ "},
        {"money text after the amount", [](::pref& p) { p.geldnachher = " €"; },
         [](prefWindow* w) { return w->geld()->text(); }, [](const ::pref& p) { return p.geldnachher; },
         "EUR ≈ 123,45 €", " €"},
    };
    // The cases share one preferences object and their order matters. The last one expects "EUR ≈
    // 123,45 €" because the case before it left "EUR ≈ " in geldvorher.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.store(p());
        runWindow([&](prefWindow* w) {
            EXPECT_EQ(c.shown(w), c.shownText);
            w->PushButton1()->click();
        });
        EXPECT_EQ(c.kept(p()), c.keptText);
    }
}

TEST_F(PrefWindowTest, TypedVatIsStoredOrRefusedWithAMessageAndNothingStored)
{
    // Zero is accepted as a rate, but a value between 0 and 1 is refused, as are negative values
    // and text without a number. The stored column is not used for refused cases.
    const struct {
        const char* text;
        bool refused;
        double stored;
    } cases[] = {
        {"19", false, 19}, {"7,5", false, 7.5}, {"7.5", false, 7.5}, {"0", false, 0}, {"1", false, 1},
        {"abc", true, 0},  {"", true, 0},       {"0,5", true, 0},    {"-5", true, 0}, {"0,99", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 16 is none of the typed rates, so an unchanged value cannot be mistaken for a stored
        // one.
        p().mwst = 16;
        p().autohide = true;
        seams.dialogs->messages.clear();
        runWindow([&](prefWindow* w) {
            // A second setting is changed along with the rate, to show that a refusal holds back
            // the whole window and not just the one field.
            w->CheckHide()->setChecked(false);
            typeInto(w->MWST(), QString::fromUtf8(c.text));
            w->PushButton1()->click();
            EXPECT_EQ(w->isVisible(), c.refused) << "a refused rate keeps the window open";
            if (c.refused) {
                ASSERT_EQ(seams.dialogs->messages.size(), 1);
                EXPECT_TRUE(seams.dialogs->messages[0].contains(u"Mehrwertsteuersatz"_s));
                // The window turns to the tab with the refused field, wherever the user was when
                // pressing OK.
                EXPECT_EQ(w->TabPanel1()->currentIndex(), 3);
                // The window is still open after a refusal, so the run has to be ended with
                // Cancel.
                w->PushButton2()->click();
            }
        });
        EXPECT_EQ(p().mwst, c.refused ? 16 : c.stored);
        // True again if refused; false, as unticked above, if the rate was accepted.
        EXPECT_EQ(p().autohide, c.refused) << "nothing else is stored either";
    }
}

TEST_F(PrefWindowTest, CancelEscapeAndTheCloseBoxChangeNothing)
{
    p().geldvorher = u"sehr lang"_s;
    // The whole record as bytes, so one comparison covers every setting in it, including those no
    // control here touches.
    const QByteArray before = p().recordBytes();
    const MyIdleTimerMac* timer = app->idletimermac;
    // Three ways to leave without OK, all of which must behave alike.
    const std::function<void(prefWindow*)> endings[] = {
        [](prefWindow* w) { w->PushButton2()->click(); },
        [](prefWindow* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](prefWindow* w) { w->close(); },
    };
    for (const auto& end : endings) {
        runWindow([&](prefWindow* w) {
            w->PopupZeit()->setCurrentIndex(0);
            w->popupDatum()->setCurrentIndex(2);
            w->Popuppause()->setCurrentIndex(20);
            // Toggling, rather than setting a fixed state, makes each box differ from its stored
            // value whatever that was.
            for (QCheckBox* box :
                 {w->CheckHide(), w->CheckStartzeit(), w->CheckEndzeit(), w->CheckDetails(),
                  w->CheckFenster(), w->Checkname(), w->CheckProfil(), w->checkHideUnpaidApps(),
                  w->CheckRecordTitle(), w->CheckRechnungmitStundensatz()})
                box->toggle();
            w->RadioProfil(2)->click();
            typeInto(w->MWST(), u"7"_s);
            typeInto(w->vor(), u"x"_s);
            typeInto(w->nach(), u"y"_s);
            end(w);
        });
        EXPECT_EQ(p().recordBytes(), before);
        EXPECT_EQ(app->idletimermac, timer);
    }
}

TEST_F(PrefWindowTest, TypingStopsAtTheLimitButAStoredLongerTextMayBeShortened)
{
    // Eight characters, more than can be typed into this field.
    p().geldnachher = u"abcdefgh"_s;
    runWindow([&](prefWindow* w) {
        QTest::keyClick(w->nach(), Qt::Key_End);
        // Deleting works although the text is over the limit. The seven characters left are still
        // too many to add to, so the letters typed next are dropped.
        QTest::keyClick(w->nach(), Qt::Key_Backspace);
        QTest::keyClicks(w->nach(), u"XYZ"_s); // longer than stored: refused
        EXPECT_EQ(w->nach()->text(), u"abcdefg"_s);
        typeInto(w->vor(), u"123456789"_s);
        EXPECT_EQ(w->vor()->text(), u"12345"_s);
        typeInto(w->MWST(), u"12345678"_s);
        EXPECT_EQ(w->MWST()->text(), u"123456"_s);
        // The example is the text before, the sample amount 123,45 and the text after, put
        // together from the fields as they stand and not from the stored preferences.
        EXPECT_EQ(w->geld()->text(), u"12345123,45abcdefg"_s) << "the example follows every change";
        w->PushButton2()->click();
    });
    EXPECT_EQ(p().geldnachher, u"abcdefgh"_s);
}

TEST_F(PrefWindowTest, TheIdleTimerIsReplacedOnlyWhenTheBreakTimeChanged)
{
    // 300 s is the row for 5 minutes, so an untouched OK stores the same value and must leave the
    // running timer in place.
    p().savertime = 300;
    app->InitIdleTimer();
    const MyIdleTimerMac* first = app->idletimermac;
    ASSERT_NE(first, nullptr);
    runWindow([](prefWindow* w) { w->PushButton1()->click(); });
    EXPECT_EQ(app->idletimermac, first);

    runWindow([](prefWindow* w) {
        // The row number is the number of minutes: row 10 becomes 600 s, and row 0, used further
        // down, switches the break off.
        w->Popuppause()->setCurrentIndex(10);
        w->PushButton1()->click();
    });
    EXPECT_EQ(p().savertime, 600);
    ASSERT_NE(app->idletimermac, nullptr);
    EXPECT_NE(app->idletimermac, first);

    runWindow([](prefWindow* w) {
        w->Popuppause()->setCurrentIndex(0);
        w->PushButton1()->click();
    });
    EXPECT_EQ(p().savertime, 0);
    EXPECT_EQ(app->idletimermac, nullptr) << "nie: no automatic break";
}

TEST_F(PrefWindowTest, AnOpenProjectWindowLaysOutItsColumnsAndNoneIsCreated)
{
    p().startzeit = true;
    // No project window exists yet. OK must look for one without creating it just to lay out its
    // columns.
    runWindow([](prefWindow* w) {
        w->CheckStartzeit()->setChecked(false);
        w->PushButton1()->click();
    });
    EXPECT_EQ(Find<DocWindow>(), nullptr);
    EXPECT_FALSE(p().startzeit);

    openWindow(false);
    p().startzeit = true;
    window->updatelayout();
    // The column has to be visible first, or the zero width at the end would not show that OK hid
    // it.
    ASSERT_GT(window->Liste()->columnWidths().value(EntryColumn::Startzeit), 0);
    runWindow([](prefWindow* w) {
        w->CheckStartzeit()->setChecked(false);
        w->PushButton1()->click();
    });
    EXPECT_EQ(window->Liste()->columnWidths().value(EntryColumn::Startzeit), 0);
}

TEST_F(PrefWindowTest, DateRowsShowTheClocksDateAndTheAccessTextFollowsEachActivation)
{
    runWindow([&](prefWindow* w) {
        EXPECT_EQ(w->popupDatum()->count(), 3);
        // The rows are examples in each date format, built from the set clock's day and not from
        // today's.
        EXPECT_EQ(w->popupDatum()->itemText(1), u"Do., 5. März 2026"_s);
        EXPECT_EQ(w->popupDatum()->itemText(0), Util::FormatDatum(QDate(2026, 3, 5), 0, QLocale()));
        EXPECT_EQ(w->Popuppause()->itemText(0), u"nie"_s);
        EXPECT_EQ(w->Popuppause()->itemText(20), u"20"_s);
        EXPECT_EQ(w->windowTitle(), u"Voreinstellungen"_s);
        EXPECT_EQ(w->TabPanel1()->currentIndex(), 0);

        QApplication::setActiveWindow(w);
        EXPECT_EQ(w->AccessibilityText()->text(), u"Fenstertitel können gelesen werden."_s);
        titles_->readable = false;
        // The text is renewed when the window becomes active. It already is, so another window has
        // to take the activation first before it can come back.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(w);
        EXPECT_EQ(w->AccessibilityText()->text(), u"Fenstertitel können nicht gelesen werden."_s);
        w->PushButton2()->click();
    });
}

class ConsoleWindowTest : public ProjectFixture {};

TEST_F(ConsoleWindowTest, ReturnRunsTheStatementAndAFailureKeepsTheTitle)
{
    addEntry("Editor", "10:00:00", 600);
    addEntry("Shell", "11:00:00", 600);
    SQLWindow* w = Implicit<SQLWindow>();
    w->show();
    EXPECT_EQ(w->windowTitle(), u"SQL"_s);
    // Before the first statement the list has a single column with a blank heading.
    EXPECT_EQ(w->Listbox1()->headings(), QStringList{u" "_s});
    EXPECT_EQ(w->Listbox1()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(w->Listbox1()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    w->EditField1()->setText(u"SELECT AppName, Dauer FROM Zeit ORDER BY AppName"_s);
    // Return in the statement field has to run it, just as the button does.
    QTest::keyClick(w->EditField1(), Qt::Key_Return);
    EXPECT_EQ(w->windowTitle(), u"2 records"_s);
    EXPECT_EQ(w->Listbox1()->headings(), (QStringList{u"AppName"_s, u"Dauer"_s}));
    ASSERT_EQ(w->Listbox1()->rowCount(), 2);
    EXPECT_EQ(w->Listbox1()->cellText(1, 0), u"Shell"_s);

    w->EditField1()->setText(u"SELECT nosuch FROM Zeit"_s);
    w->PushButton1()->click();
    // The title still counts the rows of the last statement that worked; only the list changes on
    // an error.
    EXPECT_EQ(w->windowTitle(), u"2 records"_s);
    // An error is shown as a one-column table: the message in the first row and SQLite's result
    // code in the second, where 1 is its general SQL error.
    EXPECT_EQ(w->Listbox1()->headings(), QStringList{u"Error"_s});
    EXPECT_EQ(w->Listbox1()->cellText(0, 0), u"no such column: nosuch"_s);
    EXPECT_EQ(w->Listbox1()->cellText(1, 0), u"1"_s);
    EXPECT_EQ(Implicit<SQLWindow>(), w);
}

TEST_F(ConsoleWindowTest, LongStatementsRunWholeAndAnErrorIsShownWhole)
{
    addEntry("Editor", "10:00:00", 600);
    SQLWindow* w = Implicit<SQLWindow>();
    w->show();
    // 40,000 characters, beyond the 32,767 a line field keeps unless told otherwise.
    const QString statement =
        u"SELECT count(*) AS n FROM Zeit WHERE AppName <> '"_s + QString(40000, u'x') + u"'"_s;
    w->EditField1()->setText(statement);
    // Checked before running, so that a text cut by the field shows up here and not as a puzzling
    // syntax error.
    EXPECT_EQ(w->EditField1()->text().size(), statement.size());
    w->PushButton1()->click();
    EXPECT_EQ(w->windowTitle(), u"1 records"_s);
    EXPECT_EQ(w->Listbox1()->cellText(0, 0), u"1"_s);

    const QString column = u"a_column_name_"_s + QString(150, u'q');
    w->EditField1()->setText(u"SELECT "_s + column + u" FROM Zeit"_s);
    w->PushButton1()->click();
    const QString message = u"no such column: "_s + column;
    ASSERT_EQ(w->Listbox1()->cellText(0, 0), message);
    ListBox* list = w->Listbox1();
    // The column must not run past the visible area, so a long message has to wrap instead of
    // scrolling sideways.
    EXPECT_LE(list->columnWidth(0), list->viewport()->width());
    // The height the message needs when broken at any character, as the name offers no blank.
    // Measuring 8 pixels narrower than the column allows for space the cell does not give to the
    // text.
    const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, list->columnWidth(0) - 8, 10000),
                                                          Qt::TextWrapAnywhere, message);
    EXPECT_GE(list->rowHeight(0), needed.height()) << "the message is cut";
    EXPECT_FALSE(list->toolTip().isEmpty());

    // A result after it is one line per row again.
    w->EditField1()->setText(u"SELECT AppName FROM Zeit"_s);
    w->PushButton1()->click();
    // The error's wrapping and tip must not carry over to an ordinary result in the same list.
    EXPECT_FALSE(list->wordWrap());
    EXPECT_TRUE(list->toolTip().isEmpty());
}

// The tip over an error shows it on as many lines as it needs, inside the screen, and as the text it is:
// a long name has no blank to break at, and markup in a name stays text.
TEST_F(ConsoleWindowTest, TheErrorsToolTipWrapsInsideTheScreenAndShowsTheTextAsItIs)
{
    SQLWindow* w = Implicit<SQLWindow>();
    w->show();
    ListBox* list = w->Listbox1();
    for (const QString& column :
         {u"a_column_name_"_s + QString(300, u'q'), u"<b>fett</b>_"_s + QString(200, u'x'), u"kurz"_s}) {
        SCOPED_TRACE(column.left(20).toStdString());
        // Square brackets quote a name in SQLite, so even one with markup characters gets as far
        // as the "no such column" error.
        w->EditField1()->setText(u"SELECT ["_s + column + u"] FROM Zeit"_s);
        w->PushButton1()->click();
        const QString message = u"no such column: "_s + column;
        ASSERT_EQ(list->cellText(0, 0), message);

        // The help event is built by hand in place of a resting mouse, and sendEvent handles it
        // before returning, so the tip can be looked for at once.
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), list->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(list, &help);
        QLabel* tip = nullptr;
        // Qt offers no access to its tip window, so it is found among the top-level windows by its
        // internal class name.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = qobject_cast<QLabel*>(top);
        ASSERT_NE(tip, nullptr) << "no tip shown";
        const QRect screen = tip->screen()->geometry();
        EXPECT_TRUE(screen.contains(tip->geometry()))
            << "tip at " << tip->geometry().x() << "," << tip->geometry().y() << " of width " << tip->width();
        // Every line fits the tip, and read without its breaks the tip is the message.
        QTextDocument shown;
        // The tip's text is rich text; parsing it back gives what a reader sees, with escaped
        // markup as plain characters again.
        shown.setHtml(tip->text());
        const QStringList lines = shown.toPlainText().replace(QChar::LineSeparator, u'\n').split(u'\n');
        const QFontMetrics fm(tip->font());
        for (const QString& line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), tip->contentsRect().width()) << line.toStdString();
        // Blanks are dropped on both sides because a line break may stand where the message had
        // one.
        EXPECT_EQ(lines.join(QString()).remove(u' '), QString(message).remove(u' '));
        // The two long names have over 200 characters and must wrap; "kurz" must stay on one line.
        EXPECT_EQ(lines.size() > 1, column.size() > 100) << lines.size() << " lines";
        // Hidden before the next name, or the search above could find the old tip.
        QToolTip::hideText();
    }
}

TEST_F(ConsoleWindowTest, ConnectionSettingsTypedInTheConsoleLeaveTheProgramWriting)
{
    SQLWindow* w = Implicit<SQLWindow>();
    w->show();
    // The first setting makes a connection refuse writes; the second makes it keep its file locks
    // instead of giving them back. Either would stop the program if it reached the program's own
    // connection or held the file.
    for (const QString& sql : {u"PRAGMA query_only = 1"_s, u"PRAGMA locking_mode = EXCLUSIVE"_s}) {
        w->EditField1()->setText(sql);
        w->PushButton1()->click();
        // Under exclusive locking the lock is taken with the first access, not by the setting
        // itself, so a read has to follow before the insert is a real test.
        w->EditField1()->setText(u"SELECT count(*) FROM Zeit"_s);
        w->PushButton1()->click();
        EXPECT_TRUE(
            db().execute(u"INSERT INTO Zeit (ProjektID, AppName) VALUES (?, 'x')"_s, {project.toLongLong()}))
            << db().errorMessage().toStdString();
    }
    // The second pass counts before its own insert, so it sees just the row the first pass wrote.
    EXPECT_EQ(w->Listbox1()->cellText(0, 0), u"1"_s);
}

class AboutBoxTest : public ProjectFixture {};

TEST_F(AboutBoxTest, OneFixedWhiteWindowWithTheVersionAndBuild)
{
    aboutboxwindow* w = Implicit<aboutboxwindow>();
    w->show();
    EXPECT_EQ(Implicit<aboutboxwindow>(), w) << "one window while it is open";
    EXPECT_EQ(w->size(), QSize(663, 459));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->windowTitle(), u"Kalupter"_s);
    EXPECT_EQ(w->Version()->text(),
              QStringLiteral(KALUPTER_VERSION) + u" Build "_s + QString::number(KALUPTER_BUILD));
    EXPECT_EQ(w->Version()->geometry(), QRect(437, 14, 206, 20));
    EXPECT_EQ(w->Version()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(w->Version()->palette().color(QPalette::WindowText), QColor(0xB2, 0xB2, 0xB2));
    // The picture fills the window from its top left corner; the rest is white.
    const QImage shot = w->grab().toImage();
    const Picture picture = about();
    ASSERT_TRUE(picture);
    // One pixel near the corner, compared with the same pixel of the picture, shows that it is
    // drawn from the top left without scaling or offset.
    EXPECT_EQ(shot.pixelColor(5, 5), picture->pixelColor(5, 5));

    QPointer<aboutboxwindow> first(w);
    w->close();
    // Closing alone leaves the object alive until its posted delete is handled; after that a new
    // call would build a fresh window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(Find<aboutboxwindow>(), nullptr);
}

} // namespace
