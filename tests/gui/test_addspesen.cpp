// The expense dialog on the offscreen platform, and the expense rows the project window writes and edits in
// a real database.
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/addspesenwindow.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "tests/support/openwindows.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testdoubles.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Sends the event straight to the field, so the dialog needs neither to be on screen nor to have
// the focus. sendEvent delivers at once, and the effects can be checked on the next line.
void leaveAmountField(AddSpesenWindow& d)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(d.preis(), &out);
}

// Types key by key, so the dialog also evaluates the unfinished stages: 2*3 passes through 2 and
// 2*. Clearing the field first is a change of its own.
void typeAmount(AddSpesenWindow& d, const QString& text)
{
    d.preis()->clear();
    QTest::keyClicks(d.preis(), text);
}

// The dialog alone, without project window or database. The seams are declared before it, so they
// are in place when it is built and outlast it.
class AddSpesenDialogTest : public ::testing::Test {
protected:
    SeamGuard seams;
    AddSpesenWindow d;
};

// A project window over a real database with one project current.
class ExpenseRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ends SetUp when the database cannot be opened; the lines below use app and the database
        // without checking.
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        app->pref = std::make_unique<pref>();
        db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES ('Messe')"));
        project = db().lastRowId();
        window = Implicit<DocWindow>();
        // Only the commands under test ask for refreshes.
        window->DisableUpdateOnActivate = true;
        window->show();
        DBUtil::CurrentProjectID = QString::number(project);
    }
    void TearDown() override
    {
        // The windows are deleted while the database is still there.
        deleteOpenWindows();
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
    }
    Database& db() { return *DBUtil::myDatabase; }

    // Acts on the dialog once the window has it on screen; a dialog still open after that is cancelled, so
    // a test that fails never hangs.
    void whenShown(std::function<void(AddSpesenWindow&)> act)
    {
        // Must be called before the command that opens the dialog, because that command returns
        // only when the dialog is finished. The zero timer fires in the event loop that runs
        // meanwhile. The timers object is the context, so shots still pending at the end of the
        // test die with it.
        QTimer::singleShot(0, &timers, [act] {
            AddSpesenWindow* d = Find<AddSpesenWindow>();
            // ADD_FAILURE yields void, so it can be returned from a lambda without a result.
            if (!d || !d->isVisible())
                return ADD_FAILURE() << "the dialog is not on screen";
            act(*d);
        });
        // Does nothing if the dialog has been closed by then. Otherwise the click on Abbrechen
        // lets the waiting command return, and the test ends as failed.
        QTimer::singleShot(3000, &timers, [] {
            if (AddSpesenWindow* d = Find<AddSpesenWindow>(); d && d->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                d->CancelButton()->click();
            }
        });
    }
    void confirmWith(const QString& title, const QString& amount)
    {
        // Captures copies, because the action runs after confirmWith has returned and references
        // to its arguments would be dangling.
        whenShown([=](AddSpesenWindow& d) {
            d.titel()->setPlainText(title);
            typeAmount(d, amount);
            // Enter on the keypad confirms an expression at once, whereas Return would first only
            // show its value.
            QTest::keyClick(d.preis(), Qt::Key_Enter, Qt::KeypadModifier);
        });
    }
    qint64 addRow(const QString& values)
    {
        // The values are pasted into the SQL in the order of these sixteen columns, so texts bring
        // their own quotes and NULL can be written as it is. Spesen is in cents: 1250 is 12,50.
        EXPECT_TRUE(db().execute(QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Spesen, Dauer, Lohn, "
                                                "Date, Time, Deleted, Ignore, Pause, ProfilID, Profil, "
                                                "Stundenlohn, UserName, SortDate, Document) VALUES (") +
                                 values + QLatin1Char(')')));
        return db().lastRowId();
    }
    // Every column of the row, NULL as "NULL", integers and texts as their text.
    QStringList row(qint64 id)
    {
        // Reads the columns by name and not from a fixed list, so a comparison of two results
        // notices a change in any of them. A row that does not exist gives an empty list.
        auto rs = db().select(QStringLiteral("SELECT * FROM Zeit WHERE ROWID = ?"), {id});
        QStringList out;
        if (!rs || rs->eof())
            return out;
        // NULL has to be told apart from empty text: a new expense has UserName=NULL but an empty
        // Profil.
        for (int c = 0; c < rs->columnCount(); ++c)
            out << rs->columnName(c) + QLatin1Char('=') +
                       (rs->isNull(c) ? QStringLiteral("NULL") : rs->text(c));
        return out;
    }
    qint64 rowCount()
    {
        // count(*) gives one row even for an empty table, so -1 means that the query failed.
        auto rs = db().select(QStringLiteral("SELECT count(*) FROM Zeit"));
        return rs ? rs->int64(0) : -1;
    }
    void showNormalView()
    {
        // The spy is attached before the box changes. setChecked signals only a real change, so
        // the summed view must be on when this is called; otherwise nothing asks for the refresh
        // and the wait runs out.
        QSignalSpy spy(window, &DocWindow::listRefreshed);
        window->CheckSumme()->setChecked(false);
        ASSERT_TRUE(spy.wait(2000));
    }
    // Needs the normal view, where the entries carry their row ids. The loop goes over the rows as
    // displayed, while the selection takes source rows, hence the translation through sourceRowAt.
    void select(qint64 id)
    {
        ListBox* list = window->Liste();
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->cellText(r, EntryColumn::ID) == QString::number(id))
                return list->setSelectedRows({list->sourceRowAt(r)});
        ADD_FAILURE() << "row " << id << " is not in the list";
    }

    TestHome home;
    SeamGuard seams;
    std::unique_ptr<App> app;
    // Context of the single-shot timers; it is destroyed before app, so no late action can run
    // into the teardown of the members above.
    QObject timers;
    qint64 project = 0;
    DocWindow* window = nullptr;
};

} // namespace

TEST_F(AddSpesenDialogTest, StartsEmptyWithItsGeometryAndKeepsItsAnchorsWhenResized)
{
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Kosten hinzufügen"));
    EXPECT_EQ(d.size(), QSize(400, 200));
    EXPECT_EQ(d.minimumSize(), QSize(64, 64));
    EXPECT_TRUE(d.windowFlags().testFlags(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint));
    EXPECT_EQ(d.StaticText1()->text(), QStringLiteral("Titel:"));
    EXPECT_EQ(d.StaticText2()->text(), QStringLiteral("Betrag:"));
    EXPECT_EQ(d.AddButton()->text(), QStringLiteral("Hinzufügen"));
    EXPECT_EQ(d.CancelButton()->text(), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(d.AddButton()->isDefault());
    // Disabled because there is neither a title nor an amount yet.
    EXPECT_FALSE(d.AddButton()->isEnabled());
    EXPECT_TRUE(d.titel()->toPlainText().isEmpty());
    EXPECT_TRUE(d.preis()->text().isEmpty());
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.error);
    EXPECT_TRUE(d.result.isEmpty());

    // base belongs to the size 400 x 200, grown to 500 x 250. The title field takes up the extra
    // 100 x 50, the amount field gets 100 wider and moves down by 50, and the buttons keep their
    // size and follow the lower right corner.
    const struct {
        QWidget* control;
        QRect base, grown;
    } controls[] = {
        {d.StaticText1(), {20, 15, 67, 20}, {20, 15, 67, 20}},
        {d.titel(), {127, 14, 253, 101}, {127, 14, 353, 151}},
        {d.StaticText2(), {20, 127, 67, 20}, {20, 177, 67, 20}},
        {d.preis(), {127, 127, 253, 21}, {127, 177, 353, 21}},
        {d.AddButton(), {288, 160, 92, 20}, {388, 210, 92, 20}},
        {d.CancelButton(), {185, 160, 91, 20}, {285, 210, 91, 20}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.control->geometry(), c.base) << c.control->metaObject()->className();
        EXPECT_EQ(c.control->font().pixelSize(), 11);
    }
    // Resize events reach a window on screen.
    d.show();
    d.resize(500, 250);
    for (const auto& c : controls)
        EXPECT_EQ(c.control->geometry(), c.grown) << c.control->metaObject()->className();
}

TEST_F(AddSpesenDialogTest, FollowsTheAmountAsTypedAndShowsItsValueWhenTheFieldIsLeft)
{
    // A point is read in two ways: 12.5 is a decimal number and shows as 12,5, while 1.500 is a
    // well-formed group and shows as 1500.
    const struct {
        QString title, typed;
        bool valid;
        QString shownAfterLeaving;
    } cases[] = {
        // Amounts that evaluate; a comma is a decimal point.
        {"Taxi", "12,50", true, "12,5"},
        {"Taxi", "12.5", true, "12,5"},
        {"Taxi", "2*3,5", true, "7"},
        {"Taxi", "(10 - 4) / 4", true, "1,5"},
        {"Taxi", "-4", true, "-4"},
        {"Taxi", "0", true, "0"},
        // A grouped number in the user's form is one number.
        {"Taxi", "1.000,50", true, "1000,5"},
        {"Taxi", "1.500", true, "1500"},
        // Two separators in one number, a division by zero, a word: kept as typed, so nothing vanishes.
        {"Taxi", "1,5,3", false, "1,5,3"},
        {"Taxi", "1/0", false, "1/0"},
        {"Taxi", "zwanzig", false, "zwanzig"},
        // The title: empty disables; blanks and line breaks are a title.
        {"", "12", true, "12"},
        {"   ", "12", true, "12"},
        {"Zeile 1\nZeile 2", "12", true, "12"},
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so no value or error flag from the case before can influence
        // the result.
        AddSpesenWindow fresh;
        fresh.titel()->setPlainText(c.title);
        typeAmount(fresh, c.typed);
        // While typing the field keeps the text; only Hinzufügen follows.
        EXPECT_EQ(fresh.preis()->text(), c.typed);
        EXPECT_EQ(fresh.AddButton()->isEnabled(), c.valid && !c.title.isEmpty()) << c.typed.toStdString();
        leaveAmountField(fresh);
        EXPECT_EQ(fresh.preis()->text(), c.shownAfterLeaving) << c.typed.toStdString();
        // The displayed value is evaluated again like typed text, so it must be a valid amount
        // itself and leave the button as it was.
        EXPECT_EQ(fresh.AddButton()->isEnabled(), c.valid && !c.title.isEmpty()) << c.typed.toStdString();
        // The error flag follows the amount alone: with an empty title and 12 the button is
        // disabled, but error is false.
        EXPECT_EQ(fresh.error, !c.valid);
    }
}

TEST_F(AddSpesenDialogTest, TheTitleEnablesAndAChangedTitleShowsTheAmountsValue)
{
    // The amount is valid, 3 * 4 = 12, but without a title the button stays disabled.
    typeAmount(d, "3*4");
    EXPECT_FALSE(d.AddButton()->isEnabled()) << "no title yet";
    // A change of the title evaluates the amount too and, as it is valid, replaces 3*4 by 12
    // although the amount field was never left.
    QTest::keyClicks(d.titel(), "H");
    EXPECT_TRUE(d.AddButton()->isEnabled());
    EXPECT_EQ(d.preis()->text(), QStringLiteral("12"));

    // An expression that is still unfinished counts as invalid, so nothing may overwrite it while
    // the user works on the title.
    typeAmount(d, "3*");
    EXPECT_FALSE(d.AddButton()->isEnabled());
    EXPECT_EQ(d.preis()->text(), QStringLiteral("3*"));
    QTest::keyClicks(d.titel(), "otel");
    EXPECT_EQ(d.preis()->text(), QStringLiteral("3*")) << "an invalid amount stays as typed";
    EXPECT_FALSE(d.AddButton()->isEnabled());

    // An empty amount stays empty when the field is left: nothing of an earlier value comes back.
    typeAmount(d, "5");
    // The 5 before was valid and is the value that could wrongly return. An empty field is an
    // error, not a zero.
    d.preis()->clear();
    leaveAmountField(d);
    EXPECT_TRUE(d.preis()->text().isEmpty());
    EXPECT_TRUE(d.error);
}

TEST_F(AddSpesenDialogTest, ReturnShowsTheValueFirstAndEnterConfirmsAtOnce)
{
    // Must stay at zero to the end: the dialog handles Return and Enter before the line edit gets
    // to see them.
    QSignalSpy reachedField(d.preis(), &QLineEdit::returnPressed);
    // Return confirms only if the field already shows its value. 6.0 equals 6, but the text
    // changes, so that press only shows 6. Enter shows and confirms in one step. Neither key
    // confirms an invalid amount or an empty title.
    const struct {
        QString title, typed;
        Qt::Key key;
        QString shown;
        bool confirmed;
    } cases[] = {
        {"Taxi", "2*3", Qt::Key_Return, "6", false}, {"Taxi", "6", Qt::Key_Return, "6", true},
        {"Taxi", "6.0", Qt::Key_Return, "6", false}, {"Taxi", "2*3", Qt::Key_Enter, "6", true},
        {"Taxi", "1/0", Qt::Key_Return, "1/0", false}, {"Taxi", "1/0", Qt::Key_Enter, "1/0", false},
        {"", "6", Qt::Key_Enter, "6", false},        {"", "6", Qt::Key_Return, "6", false},
    };
    for (const auto& c : cases) {
        // All cases use the same dialog, and a confirmed case leaves ok true.
        d.ok = false;
        d.titel()->setPlainText(c.title);
        typeAmount(d, c.typed);
        QTest::keyClick(d.preis(), c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(d.preis()->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(d.ok, c.confirmed) << c.typed.toStdString() << " key " << c.key;
    }
    // Each key on an amount that is no number said so, naming it.
    EXPECT_EQ(seams.dialogs->messages,
              QStringList(2, QStringLiteral("Der Betrag „1/0“ ist keine Zahl.")));
    // The second Return on the value confirms.
    d.ok = false;
    // Each Return does one step: the first turns 2*3 into 6, and the second finds the text
    // unchanged and confirms.
    d.titel()->setPlainText("Taxi");
    typeAmount(d, "2*3");
    QTest::keyClick(d.preis(), Qt::Key_Return);
    EXPECT_FALSE(d.ok);
    QTest::keyClick(d.preis(), Qt::Key_Return);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(reachedField.count(), 0);
    // Other keys reach the field.
    QTest::keyClick(d.preis(), Qt::Key_1);
    // The field held 6 and the digit is appended, so the interception is limited to the confirming
    // keys.
    EXPECT_EQ(d.preis()->text(), QStringLiteral("61"));
}

TEST_F(AddSpesenDialogTest, WritesItsStepsToTheSystemLog)
{
    d.titel()->setPlainText("Taxi");
    d.preis()->setText("2*3");
    // Filling the fields has already written lines; only those from leaving the field are wanted.
    seams.log->lines.clear();
    // Replacing 2*3 by 6 raises a change that starts a second pass within the first, so both end
    // one after the other. The second pass finds 6 already in place, and no third follows.
    leaveAmountField(d);
    // The field changes inside the evaluation and is evaluated again at once.
    EXPECT_EQ(seams.log->lines, (QStringList{"update...", "print...", "update...", "print...", "update done.",
                                             "update done."}));
    seams.log->lines.clear();
    d.preis()->setText("1/0");
    // A division by zero compiles and fails only when it is run. Two commas in one number, as
    // below, already fail to compile. Neither case reaches the print step, so the text stays.
    EXPECT_EQ(seams.log->lines, (QStringList{"update...", "runtime error...", "update done."}));
    seams.log->lines.clear();
    d.preis()->setText("1,5,3");
    EXPECT_EQ(seams.log->lines, (QStringList{"update...", "compile Error...", "update done."}));
}

TEST_F(AddSpesenDialogTest, ButtonsEscapeAndTheCloseBoxHideWithTheirAnswer)
{
    // Both fields need valid content, because a click on a disabled button does nothing.
    d.titel()->setPlainText("Taxi");
    d.preis()->setText("5");
    d.show();
    d.AddButton()->click();
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.isVisible());
    // The dialog is only hidden by its buttons, so the same object can be shown again.
    d.show();
    d.CancelButton()->click();
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.isVisible());
    // Set by hand so that Escape has to clear it; after Abbrechen it would be false anyway. The
    // close box gets the same preparation below.
    d.ok = true;
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.isVisible());
    d.ok = true;
    d.show();
    d.close();
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.preis()->text(), QStringLiteral("5")) << "hiding keeps the texts";
}

TEST_F(ExpenseRowsTest, AddsTheExpenseRowAtTheMomentOfConfirmingAndStartsTheNextOneEmpty)
{
    // Queued first, since AddSpesen below does not return until the dialog is finished.
    whenShown([this](AddSpesenWindow& d) {
        EXPECT_TRUE(d.isModal());
        d.titel()->setPlainText(QStringLiteral("Taxi\nFlughafen\u00a0Nord"));
        // The sum is 24,70, stored as 2470 cents.
        typeAmount(d, "2*12,35");
        // Moves the clock while the dialog is open. The row says 09:31:30, so it carries the
        // moment of confirming and not 09:30:00, when the dialog was opened.
        seams.clock->advanceSeconds(90);
        QTest::keyClick(d.preis(), Qt::Key_Enter, Qt::KeypadModifier);
    });
    window->AddSpesen();
    auto rs = db().select(QStringLiteral("SELECT ROWID FROM Zeit"));
    ASSERT_TRUE(rs && !rs->eof());
    const qint64 id = rs->int64(0);
    // Compares the whole row, so columns an expense has no value for are checked as well: Dauer,
    // Lohn and Stundenlohn are 0, SortDate and UserName stay NULL.
    EXPECT_EQ(row(id), (QStringList{"Stundenlohn=0", "UserName=NULL", "SortDate=NULL",
                                    "Profil=", "ProfilID=0", "ProjektID=" + QString::number(project),
                                    "AppBundleID=NULL", QStringLiteral("AppName=Taxi\nFlughafen\u00a0Nord"),
                                    "AppCreator=NULL", "Date=2026-12-17 09:31:30", "Time=2026-12-17 09:31:30",
                                    "Document=NULL", "Comment=NULL", "Ignore=0", "Pause=0", "Deleted=0",
                                    "Dauer=0", "Lohn=0", "Spesen=2470"}));
    // The comparison above sees only an empty value; the storage type makes sure that it is a
    // text.
    auto type = db().select(QStringLiteral("SELECT typeof(Profil) FROM Zeit"));
    EXPECT_EQ(type->text(0), QStringLiteral("text"));
    // The command only requests the refresh. It has not run yet, which is why a spy attached
    // further down still catches it.
    EXPECT_TRUE(window->refreshPending());
    EXPECT_EQ(Find<AddSpesenWindow>(), nullptr) << "closed after writing";
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());

    // The list shows it after the refresh; the next expense starts empty, and Abbrechen writes nothing.
    QSignalSpy refreshed(window, &DocWindow::listRefreshed);
    ASSERT_TRUE(refreshed.wait(2000));
    ASSERT_EQ(window->Liste()->rowCount(), 1);
    EXPECT_EQ(window->Liste()->cellText(0, EntryColumn::Betrag), QStringLiteral("24,70 €"));
    // The first dialog is gone after its success, so this is a new one and has no texts to offer.
    whenShown([](AddSpesenWindow& d) {
        EXPECT_TRUE(d.titel()->toPlainText().isEmpty());
        EXPECT_TRUE(d.preis()->text().isEmpty());
        EXPECT_FALSE(d.AddButton()->isEnabled());
        d.CancelButton()->click();
    });
    window->AddSpesen();
    // Still the one row from the first expense.
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(ExpenseRowsTest, AfterAbbrechenTheNextExpenseOffersTheLastTextsAndTheCloseBoxWritesNothing)
{
    // Abbrechen only hides the dialog. It lives on with its texts, and the next call shows it
    // again.
    whenShown([](AddSpesenWindow& d) {
        d.titel()->setPlainText("Hotel");
        typeAmount(d, "80");
        d.CancelButton()->click();
    });
    window->AddSpesen();
    whenShown([](AddSpesenWindow& d) {
        EXPECT_EQ(d.titel()->toPlainText(), QStringLiteral("Hotel"));
        EXPECT_EQ(d.preis()->text(), QStringLiteral("80"));
        EXPECT_TRUE(d.AddButton()->isEnabled());
        // Unlike Abbrechen, the close box gives the dialog up, so its texts are not offered a
        // third time.
        d.close();
    });
    window->AddSpesen();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(window->refreshPending());
    // The dialog is deleted later through the event queue. Sending these events by hand makes the
    // deletion happen before Find looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Find<AddSpesenWindow>(), nullptr) << "the close box ends the dialog";
}

TEST_F(ExpenseRowsTest, AFailedInsertIsToldAndKeepsTheDialogWithItsTexts)
{
    // The trigger makes SQLite abort every insert into Zeit with this text. The text goes to the
    // log, while the user gets a general sentence.
    ASSERT_TRUE(db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Zeit "
                                            "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END")));
    confirmWith("Hotel", "80");
    window->AddSpesen();
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Speseneintrag konnte nicht angelegt werden."});
    EXPECT_TRUE(seams.log->contains("Platte voll"));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(window->refreshPending());
    // Hidden but not deleted, so the next attempt can offer the texts again.
    AddSpesenWindow* kept = Find<AddSpesenWindow>();
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->isVisible());
    EXPECT_EQ(kept->titel()->toPlainText(), QStringLiteral("Hotel"));
}

TEST_F(ExpenseRowsTest, TheExpenseGoesToTheProjectTheDialogWasOpenedFor)
{
    ASSERT_TRUE(db().execute(QStringLiteral("INSERT INTO Projekt (Name) VALUES ('Umbau')")));
    // Read directly after the insert, because any later insert would change the last row id.
    const QString other = QString::number(db().lastRowId());
    // Gives -1 when no row has this title, which no project id can be confused with here.
    const auto projectOf = [this](const char* title) {
        auto rs = db().select(QStringLiteral("SELECT ProjektID FROM Zeit WHERE AppName = ?"),
                              {QString::fromUtf8(title)});
        return rs && !rs->eof() ? rs->int64(0) : qint64(-1);
    };
    // Another project chosen while the dialog is open (as the tray menu chooses one), or none current any
    // more: the expense still belongs to the project it was begun for.
    whenShown([&](AddSpesenWindow& d) {
        app->OpenProjekt(other);
        // A failed assertion leaves only this lambda. The dialog would then stay open until the
        // time limit in whenShown cancels it.
        ASSERT_EQ(DBUtil::CurrentProjectID, other);
        d.titel()->setPlainText(QStringLiteral("Taxi"));
        typeAmount(d, "12");
        d.AddButton()->click();
    });
    window->AddSpesen();
    // The project is fixed when the dialog opens: CurrentProjectID was the other one at the click,
    // yet the row has the first.
    EXPECT_EQ(projectOf("Taxi"), project);

    whenShown([&](AddSpesenWindow& d) {
        // Leaves no project current while the dialog is open; the expense was begun for the other
        // project and goes there.
        window->CloseFile();
        d.titel()->setPlainText(QStringLiteral("Hotel"));
        typeAmount(d, "80");
        d.AddButton()->click();
    });
    app->OpenProjekt(other);
    window->AddSpesen();
    EXPECT_EQ(projectOf("Hotel"), other.toLongLong());
    EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << qPrintable(seams.dialogs->messages.join("\n"));

    // A project that is gone by then gets no row: the user is told and the dialog keeps the texts.
    app->OpenProjekt(other);
    whenShown([&](AddSpesenWindow& d) {
        // Deletes the project between opening and confirming. Its id is still known to the dialog,
        // so the write has to find out for itself that the row no longer exists.
        ASSERT_TRUE(
            db().execute(QStringLiteral("DELETE FROM Projekt WHERE ROWID = ?"), {other.toLongLong()}));
        d.titel()->setPlainText(QStringLiteral("Parken"));
        typeAmount(d, "4");
        d.AddButton()->click();
    });
    window->AddSpesen();
    // No row may be written with the id of a project that is gone.
    EXPECT_EQ(projectOf("Parken"), -1);
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Speseneintrag konnte nicht angelegt werden."});
    EXPECT_TRUE(seams.log->contains(QStringLiteral("is gone")));
    ASSERT_NE(Find<AddSpesenWindow>(), nullptr);
    EXPECT_EQ(Find<AddSpesenWindow>()->titel()->toPlainText(), QStringLiteral("Parken"));
}

TEST_F(ExpenseRowsTest, AnAmountBeyondWhatCentsHoldIsRefusedWithAMessage)
{
    confirmWith("Jacht", "99999999999999999999");
    window->AddSpesen();
    // The typed number has twenty nines, which a double can hold only as 100000000000000000000, so
    // the message shows that. In cents it would be a 1 with 22 zeros, far beyond a 64-bit integer,
    // whose limit is about 9.2 * 10^18.
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Der Betrag „100000000000000000000“ ist zu groß."});
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(window->refreshPending());
    ASSERT_NE(Find<AddSpesenWindow>(), nullptr) << "kept for a correction";
}

TEST_F(ExpenseRowsTest, EditingChangesOnlyTitleAndAmountOfTheExpenseEvenWhenDeleted)
{
    // The eighth value marks the row as deleted. UserName, SortDate and Document are filled so
    // that a write that touched them would show in the comparison.
    const qint64 id = addRow(QStringLiteral("%1, 'Hotel', 1250, 0, 0, '2024-03-05 10:00:00', "
                                            "'2024-03-05 10:00:00', 1, 0, 0, 0, '', 0, 'anna', 20240008, 'x'")
                                 .arg(project));
    // Taken before the edit; later only the two edited columns are replaced in it, so every other
    // column must come out unchanged.
    QStringList expected = row(id);
    showNormalView();
    select(id);
    whenShown([](AddSpesenWindow& d) {
        // The stored 1250 cents appear as 12,5 in the form the field itself uses for values.
        EXPECT_EQ(d.preis()->text(), QStringLiteral("12,5"));
        EXPECT_EQ(d.titel()->toPlainText(), QStringLiteral("Hotel"));
        EXPECT_TRUE(d.AddButton()->isEnabled());
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Kosten hinzufügen"));
        d.titel()->setPlainText("Hotel Post");
        // 3 * 33,3 is 99,9, stored as 9990 cents.
        typeAmount(d, "3*33,3");
        QTest::keyClick(d.preis(), Qt::Key_Enter, Qt::KeypadModifier);
    });
    // Calls the handler directly on the selected row; like AddSpesen it returns when the dialog is
    // finished.
    window->Liste_DoubleClick(window->Liste());
    expected.replaceInStrings("AppName=Hotel", "AppName=Hotel Post");
    expected.replaceInStrings("Spesen=1250", "Spesen=9990");
    EXPECT_EQ(row(id), expected);
    EXPECT_TRUE(window->refreshPending());
    EXPECT_EQ(Find<AddSpesenWindow>(), nullptr);

    // Abbrechen leaves the row alone, and the filled-in texts wait for the next new expense.
    select(id);
    whenShown([](AddSpesenWindow& d) {
        typeAmount(d, "1");
        d.CancelButton()->click();
    });
    window->Liste_DoubleClick(window->Liste());
    EXPECT_EQ(row(id), expected);
    whenShown([](AddSpesenWindow& d) {
        EXPECT_EQ(d.titel()->toPlainText(), QStringLiteral("Hotel Post"));
        EXPECT_EQ(d.preis()->text(), QStringLiteral("1"));
        d.CancelButton()->click();
    });
    window->AddSpesen();
}

TEST_F(ExpenseRowsTest, ADoubleClickOpensNothingButAnExpenseAboveZero)
{
    // A template for time entries: %1 is the project, %2 the name, and Spesen is 0. Two rows made
    // from it with the same name are summed into one.
    const QString time =
        QStringLiteral("%1, '%2', 0, 36000, 1000, '2024-03-05 10:00:00', '2024-03-05 10:00:00', "
                       "0, 0, 0, 0, '', 6000, NULL, 20240008, NULL");
    const qint64 entry = addRow(time.arg(project).arg("Editor"));
    addRow(time.arg(project).arg("Editor"));
    // Spesen of exactly 0 lies on the border and does not count as an expense to edit; the row
    // after it covers the negative side.
    const qint64 zero = addRow(QStringLiteral("%1, 'Nichts', 0, 0, 0, '2024-03-04 10:00:00', '2024-03-04 "
                                              "10:00:00', 0, 0, 0, 0, '', 0, NULL, NULL, NULL")
                                   .arg(project));
    const qint64 negative =
        addRow(QStringLiteral("%1, 'Gutschrift', -500, 0, 0, '2024-03-04 11:00:00', "
                              "'2024-03-04 11:00:00', 0, 0, 0, 0, '', 0, NULL, NULL, NULL")
                   .arg(project));
    QSignalSpy refreshed(window, &DocWindow::listRefreshed);
    window->UpdateList();
    ASSERT_TRUE(refreshed.wait(2000));
    ListBox* list = window->Liste();
    // The summed view: the two time entries are one row without a row id.
    bool summedRowSeen = false;
    for (int r = 0; r < list->rowCount(); ++r) {
        // A summed row stands for several entries and has no id. Rows with an id are single ones
        // and are tried in the normal view below.
        if (!list->cellText(r, EntryColumn::ID).isEmpty())
            continue;
        summedRowSeen = true;
        list->setSelectedRows({list->sourceRowAt(r)});
        window->Liste_DoubleClick(list);
    }
    // Without this check the loop could find no summed row and the test would pass without having
    // tried one.
    EXPECT_TRUE(summedRowSeen);
    // A double click with nothing selected must do nothing either.
    list->setSelectedRows({});
    window->Liste_DoubleClick(list);

    showNormalView();
    for (qint64 id : {entry, zero, negative}) {
        select(id);
        window->Liste_DoubleClick(list);
    }
    EXPECT_EQ(Find<AddSpesenWindow>(), nullptr) << "the dialog never opened";
    EXPECT_FALSE(window->refreshPending());
}

TEST_F(ExpenseRowsTest, AFailedEditWriteIsLoggedAndTheDialogClosedAsAfterSuccess)
{
    const qint64 id = addRow(QStringLiteral("%1, 'Hotel', 1250, 0, 0, '2024-03-05 10:00:00', "
                                            "'2024-03-05 10:00:00', 0, 0, 0, 0, '', 0, NULL, NULL, NULL")
                                 .arg(project));
    // The row as it was, to show that the refused update left no column changed.
    const QStringList before = row(id);
    // Refuses updates only. It is created after addRow, and inserts would still work.
    ASSERT_TRUE(db().execute(QStringLiteral("CREATE TRIGGER locked BEFORE UPDATE ON Zeit "
                                            "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END")));
    showNormalView();
    select(id);
    confirmWith("Hotel Post", "99");
    window->Liste_DoubleClick(window->Liste());
    EXPECT_EQ(row(id), before);
    EXPECT_TRUE(seams.log->contains(QStringLiteral("The expense %1 was not changed: gesperrt").arg(id)));
    // A failed edit goes only to the log, unlike a failed insert, which also tells the user.
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    // The refresh is requested in spite of the failure, so the list shows again what the database
    // really holds. The dialog is gone as well, and the texts typed for the edit with it.
    EXPECT_TRUE(window->refreshPending());
    EXPECT_EQ(Find<AddSpesenWindow>(), nullptr);
}
