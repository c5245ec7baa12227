// Deleting, restoring and inspecting the project window's entries, over a real database.
#include "projectfixture.h"
#include "projectwindow/entrylist.h"

#include <functional>

namespace {

// Each test writes entries to the database, opens the window, selects rows through the helpers
// below and runs a command. It then compares the stored flags with the dialogs, beeps and log
// lines that the test doubles recorded. Durations are ticks, 60 to a second, so an entry of 600
// lasts ten seconds.
class EntriesTest : public ProjectFixture {
protected:
    // Selects the list rows of these entries (by row id) and, for the empty id, the summed rows.
    void select(std::initializer_list<QString> ids)
    {
        // Rows are gathered in list order, whatever the order of the ids. An id the list doesn't
        // show is skipped without an error, so an empty result clears the selection.
        std::vector<int> rows;
        const auto source = window->Liste()->source();
        for (int r = 0; r < source->rowCount(); ++r)
            for (const QString& id : ids)
                if (source->cellText(r, EntryColumn::ID) == id)
                    rows.push_back(r);
        window->Liste()->setSelectedRows(rows);
    }
    static QString id(qint64 rowId) { return QString::number(rowId); }
    // One letter per entry in the order of insertion, D for deleted and U for not. With three
    // entries, "DDU" means the first two are deleted. A failed query gives an empty string, which
    // matches none of the expected values.
    QString deletedFlags()
    {
        QString flags;
        const auto rs = db().select(QStringLiteral("SELECT Deleted FROM Zeit ORDER BY ROWID"));
        for (bool more = rs && !rs->eof(); more; more = rs->moveNext())
            flags += rs->boolean(0) ? QLatin1Char('D') : QLatin1Char('U');
        return flags;
    }
    // Queues the reply to the next question. It must be called before the command, since the
    // command asks while it runs.
    void answer(Dialogs::Button button) { seams.dialogs->answers.push_back(button); }
};

} // namespace

TEST_F(EntriesTest, ConfirmationNamesTheCountAndCancelChangesNothing)
{
    const qint64 a = addEntry("Editor", "10:00:00", 600);
    const qint64 b = addEntry("Browser", "11:00:00", 600);
    openWindow(false);

    // No answer is queued in this test, so each of the three questions ends as cancelled.
    select({id(a)});
    window->DoDelete();
    select({id(a), id(b)});
    window->DoDelete();
    // The two rows are still selected after the cancelled deletion, so restoring asks about 2
    // entries as well.
    window->DoUndelete();

    const auto& q = seams.dialogs->questions;
    // The size is asserted because the lines below index into the list.
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[0].message, QStringLiteral("Wollen Sie wirklich diesen Eintrag löschen?"));
    EXPECT_EQ(q[1].message, QStringLiteral("Wollen Sie wirklich 2 Einträge löschen?"));
    EXPECT_EQ(q[2].message, QStringLiteral("Wollen Sie wirklich 2 Einträge wiederherstellen?"));
    EXPECT_EQ(q[0].explanation, QStringLiteral("Gelöschte Einträge können später wiederhergestellt werden."));
    EXPECT_TRUE(q[2].explanation.isEmpty());
    EXPECT_EQ(q[0].actionButton, QStringLiteral("Löschen"));
    EXPECT_EQ(q[2].actionButton, QStringLiteral("Wiederherstellen"));
    for (const auto& question : q) {
        EXPECT_EQ(question.icon, Dialogs::Icon::Caution);
        // The confirming button must not be the default one, for deleting and restoring alike.
        EXPECT_FALSE(question.actionIsDefault);
        EXPECT_EQ(question.cancelButton, QStringLiteral("Abbrechen"));
        EXPECT_TRUE(question.title.isEmpty());
    }
    EXPECT_EQ(deletedFlags(), QStringLiteral("UU"));
    EXPECT_FALSE(window->refreshPending()) << "a cancelled command refreshes nothing";
}

TEST_F(EntriesTest, DeletesAndRestoresTheSelectionWhateverItsState)
{
    const qint64 a = addEntry("Editor", "10:00:00", 600);
    const qint64 b = addEntry("Browser", "11:00:00", 600, /*deleted=*/true);
    addEntry("Mail", "12:00:00", 600);
    openWindow(false);

    // The selection mixes a normal and a deleted entry. Deleting sets the flag on both, so the
    // second simply stays D, and Mail, which isn't selected, stays U.
    select({id(a), id(b)});
    answer(Dialogs::Button::Action);
    window->DoDelete();
    EXPECT_EQ(deletedFlags(), QStringLiteral("DDU"));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    EXPECT_TRUE(window->refreshPending());
    // The total follows the database only after a refresh. Mail alone is left to count: 600 ticks
    // are 10 seconds.
    refresh();
    EXPECT_EQ(window->summeZeit()->text(), QStringLiteral("00:00:10"));

    // Deleted entries have to stay in the list after the refresh, or there would be no rows here
    // to restore.
    select({id(a), id(b)});
    answer(Dialogs::Button::Action);
    window->DoUndelete();
    EXPECT_EQ(deletedFlags(), QStringLiteral("UUU"));
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
}

TEST_F(EntriesTest, SummedRowOfSeveralEntriesStopsTheWalkWithAnEmptyId)
{
    // Shown newest first: the single Mail entry, then the run of two Editor entries, then Browser.
    const qint64 browser = addEntry("Browser", "09:00:00", 600);
    // The first Editor entry ends at 10:00:10, exactly when the second begins, so the summed view
    // joins them into one row with an empty id.
    addEntry("Editor", "10:00:00", 600);
    addEntry("Editor", "10:00:10", 600);
    const qint64 mail = addEntry("Mail", "12:00:00", 600);
    openWindow(true);
    // Four entries give three rows. Without the joined row the rest of the test would prove
    // nothing.
    ASSERT_EQ(window->Liste()->rowCount(), 3);

    select({id(mail), QString(), id(browser)});
    answer(Dialogs::Button::Action);
    window->DoDelete();
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    // The question counts selected rows, not the four entries behind them.
    EXPECT_EQ(seams.dialogs->questions[0].message, QStringLiteral("Wollen Sie wirklich 3 Einträge löschen?"));
    // The two spaces after "ID" are the empty id put into the text. Comparing the whole list also
    // proves that the walk ended at the first failure, with one message.
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{QStringLiteral("Die Zeile mit der ID  konnte nicht geändert wurde.")});
    // Flags are in insertion order: the D at the end is Mail, the first row walked, and the first
    // U is Browser, which came after the summed row.
    EXPECT_EQ(deletedFlags(), QStringLiteral("UUUD")) << "rows before the summed one changed, the rest not";
    EXPECT_TRUE(window->refreshPending());
}

TEST_F(EntriesTest, FailingStatementKeepsWhatWasWrittenBeforeIt)
{
    const qint64 a = addEntry("A", "10:00:00", 600);
    const qint64 b = addEntry("B", "11:00:00", 600);
    const qint64 c = addEntry("C", "12:00:00", 600);
    // ABORT undoes only the failing UPDATE, so a row written by an earlier statement keeps its
    // change. The trigger fires for the middle entry alone.
    db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Zeit WHEN OLD.ROWID = %1 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                     .arg(b));
    openWindow(false);

    select({id(a), id(b), id(c)});
    answer(Dialogs::Button::Action);
    window->DoDelete();
    // Newest first: C, then B fails, A is not touched.
    EXPECT_EQ(deletedFlags(), QStringLiteral("UUD"));
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{QStringLiteral("Die Zeile mit der ID %1 konnte nicht geändert wurde.").arg(b)});
    // The user sees only the row id; the statement and the database's reason go to the log.
    EXPECT_TRUE(seams.log->contains(QStringLiteral("UPDATE Zeit SET Deleted=1 WHERE ROWID=%1").arg(b)));
    EXPECT_TRUE(seams.log->contains(QStringLiteral("refused")));
    // A partly failed deletion still needs a refresh, because C has changed.
    EXPECT_TRUE(window->refreshPending());
}

TEST_F(EntriesTest, RowsAreTakenBeforeTheQuestionOpens)
{
    const qint64 a = addEntry("A", "10:00:00", 600);
    const qint64 b = addEntry("B", "11:00:00", 600);
    openWindow(false);
    select({id(a)});

    // This test needs a hook that runs while the question is open, so it installs its own dialogs.
    // The answer is queued on this object, as answer() would put it on the one being replaced.
    auto questions = std::make_unique<ScriptedDialogs>();
    questions->answers.push_back(Dialogs::Button::Action);
    questions->whileOpen = [&] {
        // The selection moves and the list is rebuilt while the question is on screen.
        select({id(b)});
        refresh();
    };
    // Ownership passes on here, so the answer and the hook have to be set before this line.
    Dialogs::install(std::move(questions));
    window->DoDelete();
    // The first entry is deleted although the second was selected by the time the answer came.
    EXPECT_EQ(deletedFlags(), QStringLiteral("DU"));
}

// Another program holds the database (a BEGIN EXCLUSIVE on a connection of its own): the confirmed deletion
// says so and writes nothing; once the lock is gone it deletes.
TEST_F(EntriesTest, DeletingWhileAnotherProgramHoldsTheDatabaseSaysSoAndWritesNothing)
{
    const qint64 a = addEntry("Editor", "10:00:00", 600);
    openWindow(false);
    select({id(a)});
    // The lock needs a second connection, since a connection is not blocked by its own
    // transaction.
    Database other;
    ASSERT_TRUE(other.connect(db().path()));
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE"))) << other.errorMessage().toStdString();
    answer(Dialogs::Button::Action);
    window->DoDelete();
    // The busy database gets a message of its own instead of the one that names a row id.
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{QStringLiteral("Die Datenbank ist gerade von einem anderen Programm belegt. Bitte "
                                         "versuchen Sie es noch einmal, sobald sie wieder frei ist.")});
    // The lock is released before the flags are read, because an exclusive lock may also keep this
    // connection from reading.
    ASSERT_TRUE(other.execute(QStringLiteral("COMMIT")));
    EXPECT_EQ(deletedFlags(), "U");

    select({id(a)});
    answer(Dialogs::Button::Action);
    window->DoDelete();
    // Asking whether the database is free leaves the record of this connection's writes whole, so the
    // list takes in the one changed row instead of reading the project again.
    const Database::Writes writes = db().takeWrites();
    EXPECT_TRUE(writes.complete);
    EXPECT_EQ(writes.rowIds, std::vector<qint64>{a});
    EXPECT_EQ(deletedFlags(), "D");
    // Still the one message from the first attempt: the second deletion reported nothing.
    EXPECT_EQ(seams.dialogs->messages.size(), 1);
}

TEST_F(EntriesTest, BackspaceAndDeleteStartDeletingAndAreConsumed)
{
    const qint64 a = addEntry("A", "10:00:00", 600);
    openWindow(false);
    // The return value tells whether the key was consumed, not whether anything was deleted: both
    // deleting keys return true here with nothing selected.
    const struct {
        QString key;
        bool consumed;
    } cases[] = {{QStringLiteral("\b"), true},
                 {QStringLiteral("\x7f"), true},
                 {QStringLiteral("a"), false},
                 {QString(), false},
                 {QStringLiteral(" "), true}}; // the refresh key, consumed before the list selects with it
    for (const auto& c : cases)
        EXPECT_EQ(window->Liste_KeyDown(c.key), c.consumed) << c.key.toStdString();
    EXPECT_TRUE(seams.dialogs->questions.isEmpty()) << "nothing selected: no question";

    select({id(a)});
    EXPECT_TRUE(window->Liste_KeyDown(QStringLiteral("\x7f")));
    EXPECT_EQ(seams.dialogs->questions.size(), 1);
    EXPECT_FALSE(window->Liste_KeyDown(QStringLiteral("x")));
    EXPECT_EQ(seams.dialogs->questions.size(), 1);
}

TEST_F(EntriesTest, DetailsShowEveryFieldWithTheEndInWholeSeconds)
{
    // 5400 ticks are 90 seconds, which gives the duration 00:01:30 and the end 90 seconds after
    // the start.
    const qint64 a = addEntry("Editor", "10:00:00", 5400);
    // Fills the columns that addEntry() is not given here. Spesen is in cents, so 250 shows as
    // 2,50 €, and the "<b>" in the path must come out unchanged.
    db().execute(
        QStringLiteral("UPDATE Zeit SET AppCreator = 'KalT', AppBundleID = 'org.example.editor', "
                       "Profil = 'Basis', UserName = 'anna', Document = '/tmp/a <b>.txt', Pause = 1, "
                       "Spesen = 250 WHERE ROWID = %1")
            .arg(a));
    const qint64 b = addEntry("Kurz", "23:59:59", 59, /*deleted=*/true);
    openWindow(false);

    select({id(a)});
    window->ShowDetails();
    select({id(b)});
    window->ShowDetails();
    ASSERT_EQ(seams.dialogs->messages.size(), 2);

    const QLocale de(QLocale::German, QLocale::Germany);
    const QString form = de.timeFormat(QLocale::LongFormat);
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 0, 0));
    // The list is compared as a whole, so the order of the lines and the blank second one count
    // too.
    const QStringList expected = {
        QStringLiteral("Details zum selektierten Eintrag: "),
        QString(),
        QStringLiteral("Programm: Editor"),
        QStringLiteral("Programm Creator: KalT"),
        QStringLiteral("Programm BundleID: org.example.editor"),
        QStringLiteral("Profil: Basis"),
        QStringLiteral("Benutzer: anna"),
        QStringLiteral("Datum: Dienstag, 5. März 2024"),
        QStringLiteral("Anfang: ") + de.toString(start, form),
        QStringLiteral("Ende: ") + de.toString(start.addSecs(90), form),
        QStringLiteral("Dokument: /tmp/a <b>.txt"),
        QStringLiteral("Dauer: 00:01:30"),
        QStringLiteral("Lohn: 1,00 €"),
        QStringLiteral("Spesen: 2,50 €"),
        QStringLiteral("Stundenlohn: 60,00 €"),
        QStringLiteral("Pause: ja"),
        QStringLiteral("Ignorieren: nein"),
        QStringLiteral("Gelöscht: nein"),
    };
    EXPECT_EQ(seams.dialogs->messages[0].split(QLatin1Char('\n')), expected);
    // The expected times come from the same locale formatting, so this checks separately that the
    // form really shows hours, minutes and seconds.
    EXPECT_TRUE(de.toString(start, form).startsWith(QStringLiteral("10:00:00")));

    // 59 ticks are no whole second: the end is the start. Not a summed row, so no beep.
    const QStringList second = seams.dialogs->messages[1].split(QLatin1Char('\n'));
    // Rounding the 59 ticks up to a second would move the end to midnight of the next day.
    const QDateTime late(QDate(2024, 3, 5), QTime(23, 59, 59));
    EXPECT_EQ(second.value(9), QStringLiteral("Ende: ") + de.toString(late, form));
    EXPECT_EQ(second.value(17), QStringLiteral("Gelöscht: ja"));
    EXPECT_EQ(notifier->beeps, 0);
}

TEST_F(EntriesTest, DetailsBeepOnASummedRowAndSayNothingWithoutARow)
{
    const qint64 a = addEntry("Editor", "10:00:00", 600);
    addEntry("Editor", "10:00:10", 600);
    openWindow(true);
    window->ShowDetails();
    EXPECT_EQ(notifier->beeps, 0) << "no current row: nothing at all";

    // The empty id picks the row that joins both Editor entries. It stands for no single entry, so
    // the command beeps instead of showing details.
    select({QString()});
    window->ShowDetails();
    EXPECT_EQ(notifier->beeps, 1);

    // A row that vanished from the database after the refresh: silently nothing.
    openWindow(false);
    select({id(a)});
    // The entry is removed behind the window's back and no refresh follows, so the selected row
    // still carries an id that no longer exists.
    db().execute(QStringLiteral("DELETE FROM Zeit WHERE ROWID = %1").arg(a));
    window->ShowDetails();
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    // Still the single beep from the summed row; the vanished entry adds none.
    EXPECT_EQ(notifier->beeps, 1);
}
