// The project window's profile: switching it, the profile rule and the report of missing profiles when a
// project opens, giving entries the project's profile, and repricing; and the profile chooser.
#include "framework/listbox.h"
#include "framework/quit.h"
#include "profiles/profilwahldialog.h"
#include "projectwindow/canvasbutton.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/docpalette.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Drives a DocWindow against the tracking fixture's database and checks each step three ways: by
// reading tables directly, by looking at window state, and by the dialogs and log lines recorded
// in seams. Switching, the profile rule and the missing-profile scan share the current project id
// and app.LastProfilID, so many cases set both before calling the window. Modal runs are driven
// from inside: an action is queued or a whileOpen hook is set first, and then the blocking call is
// made. List refreshes arrive through the event loop, so tests refresh before they select rows and
// wait for listRefreshed.
class DocWindowProfileTest : public TrackingFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because addProfile below writes into the
        // database it provides.
        TrackingFixture::SetUp();
        agentur = addProfile(QStringLiteral("Agentur"));
    }
    DocWindow* openWindow()
    {
        auto* w = Implicit<DocWindow>();
        w->show();
        return w;
    }
    // The profile id is a QVariant so that a row can hold a number, an empty text or NULL, which
    // the scan for missing profiles has to tell apart. An empty projectId means the fixture's own
    // project. The returned row id is what rowById and select take.
    qint64 addZeit(const QVariant& profileId, const QString& profileName, qint64 dauer, qint64 lohn,
                   const QString& projectId = {}, const QString& appName = QStringLiteral("Texteditor"))
    {
        exec(
            QStringLiteral("INSERT INTO Zeit (ProjektID, ProfilID, Profil, AppName, AppBundleID, Date, Time, "
                           "Dauer, Lohn, Stundenlohn, Spesen, Deleted, Ignore, Pause, SortDate) VALUES "
                           "(?, ?, ?, ?, 'org.example.Editor', '2024-03-05 10:00:00', '2024-03-05 10:00:00', "
                           "?, ?, 0, 0, 0, 0, 0, 20240008)"),
            {(projectId.isEmpty() ? project : projectId).toLongLong(), profileId, profileName, appName, dauer,
             lohn});
        return db().lastRowId();
    }
    // Reads the table rather than the window, so a test sees what was really written. A failed
    // query or a missing row gives "?", which cannot be mistaken for an id or for an empty
    // profile.
    QString projectProfile()
    {
        auto rs = db().select(QStringLiteral("SELECT ProfilID FROM Projekt WHERE ROWID = ?"), {project});
        return rs && !rs->eof() ? rs->text(0) : QStringLiteral("?");
    }
    // Collects the columns by name. A row that does not exist leaves v empty, which is how a test
    // can prove that a deleted entry was not written again.
    BookedRow rowById(qint64 id)
    {
        BookedRow result;
        auto rs = db().select(QStringLiteral("SELECT * FROM Zeit WHERE ROWID = ?"), {id});
        for (int c = 0; rs && !rs->eof() && c < rs->columnCount(); ++c)
            result.v.insert(rs->columnName(c), rs->value(c));
        return result;
    }
    void refresh(DocWindow* w)
    {
        // wait() only counts signals that arrive after it starts, so this relies on UpdateList
        // finishing later from the event loop. A failed ASSERT leaves this helper only; the
        // calling test carries on.
        QSignalSpy spy(w, &DocWindow::listRefreshed);
        w->UpdateList();
        ASSERT_TRUE(spy.wait(2000));
    }
    // Selects the shown rows whose hidden row id is among ids.
    void select(DocWindow* w, const QList<qint64>& ids)
    {
        // The list can be sorted, so the position shown and the source row differ. The ids are
        // looked up by shown position, but setSelectedRows needs source rows, hence the
        // translation through sourceRowAt.
        std::vector<int> sourceRows;
        for (int shown = 0; shown < w->Liste()->rowCount(); ++shown)
            if (ids.contains(w->Liste()->cellText(shown, EntryColumn::ID).toLongLong()))
                sourceRows.push_back(w->Liste()->sourceRowAt(shown));
        w->Liste()->setSelectedRows(sourceRows);
        // An id that is not shown makes the count too small, so a stale or summed list fails here
        // instead of leading to a puzzling result later.
        ASSERT_EQ(sourceRows.size(), size_t(ids.size()));
    }
    // Runs code inside the chooser's modal run, once it is up.
    void whileChooserOpen(std::function<void(ProfilWahlDialog*)> act)
    {
        // Call this before the code that opens the chooser: the timer is queued now and fires
        // inside the chooser's own event loop. act is copied because this function has returned by
        // then. It has to close the chooser, or the blocking call does not come back.
        QTimer::singleShot(0, [act] {
            auto* chooser = Find<ProfilWahlDialog>();
            ASSERT_NE(chooser, nullptr);
            ASSERT_TRUE(chooser->isVisible());
            act(chooser);
        });
    }
    // Column 0 holds the name and column 1 the id. Matching goes by id because two profiles may
    // share a name; an id that is not listed leaves the selection alone.
    static void selectProfile(ProfilWahlDialog* chooser, const QString& id)
    {
        for (int r = 0; r < chooser->List()->rowCount(); ++r)
            if (chooser->List()->cellText(r, 1) == id)
                chooser->List()->setSelectedRows({chooser->List()->sourceRowAt(r)});
    }

    // Row id of the second profile, kept as text like baseProfile; comparisons with numeric
    // columns convert it with toLongLong.
    QString agentur;
};

TEST_F(DocWindowProfileTest, SwitchWritesTheProjectThenBooksAndTitlesOnlyWhenTheWriteSucceeded)
{
    addProgram(agentur, "org.example.Editor", "", "", 12000);
    DocWindow* w = openWindow();
    auto* palette = Implicit<DocPalette>();
    // A marker that differs from the ids used below, so it shows whether a call touched the last
    // profile at all.
    app.LastProfilID = QStringLiteral("7");

    // An empty id writes nothing and keeps the last profile, but still books and titles.
    advance(60);
    // The time advanced just before gives the palette something to book: the count becomes 1 here.
    // In the next case it stays 1 although the same time has passed again, which proves that the
    // false argument suppressed the booking.
    w->SwitchToProfil(QString(), true);
    EXPECT_EQ(projectProfile(), baseProfile);
    EXPECT_EQ(app.LastProfilID, QStringLiteral("7"));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Umbau Rathaus (Basisprofil)"));

    // Without booking the palette is not asked, whatever else happens.
    advance(60);
    w->SwitchToProfil(agentur, false);
    EXPECT_EQ(projectProfile(), agentur);
    EXPECT_EQ(app.LastProfilID, agentur);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Umbau Rathaus (Agentur)"));
    EXPECT_EQ(palette->prjname(), QStringLiteral("Umbau Rathaus (Agentur)"));

    // A failed write: a message and a log line; no booking, title and last profile as they were.
    exec(QStringLiteral("CREATE TRIGGER nope BEFORE UPDATE ON Projekt BEGIN SELECT RAISE(ABORT, 'locked "
                        "project'); END"));
    // A title that the switch would not build itself, so even setting the same project title again
    // would be noticed.
    w->setWindowTitle(QStringLiteral("unchanged"));
    w->SwitchToProfil(baseProfile, true);
    EXPECT_EQ(seams.dialogs->messages,
              QStringList{QStringLiteral("Fehler beim Ändern des Profils für das aktuelle Projekt.")});
    EXPECT_TRUE(seams.log->contains(QStringLiteral("locked project")));
    EXPECT_EQ(app.LastProfilID, agentur);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("unchanged"));
    // The trigger must go before the next case. Otherwise the project would stay unchanged because
    // of the trigger, and the test would say nothing about the refused id.
    exec(QStringLiteral("DROP TRIGGER nope"));

    // Text that is no row id never reaches the statement.
    w->SwitchToProfil(QStringLiteral("1 OR 1=1"), true);
    EXPECT_EQ(projectProfile(), agentur);
    EXPECT_TRUE(seams.log->contains(QStringLiteral("1 OR 1=1")));
    // Booking was requested here, yet the count stays at 1: a refused id stops the call before the
    // palette is asked.
    EXPECT_EQ(rows().size(), 1);

    // Without a project only the last profile changes, also to empty; then palette and title.
    DBUtil::CurrentProjectID.clear();
    // Compare the first case: with a project open, an empty id left the last profile at 7; with
    // none open, the same empty id clears it. The project row keeps agentur because there is no
    // current project to write to.
    w->SwitchToProfil(QString(), false);
    EXPECT_TRUE(app.LastProfilID.isEmpty());
    EXPECT_EQ(projectProfile(), agentur);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Kalupter"));
}

TEST_F(DocWindowProfileTest, OpeningAppliesTheProfileRuleOfThePreferences)
{
    DocWindow* w = openWindow();
    const QString bare = addProject(QStringLiteral("Ohne Profil"), QVariant());
    // One run of the rule: the preference, the open project and the last profile beforehand, then
    // the last profile and the project's profile expected afterwards.
    struct Case {
        int rule;
        QString projectId;
        QString last;
        QString wantLast;
        QString wantProfile;
    };
    const Case cases[] = {
        {0, bare, QStringLiteral("5"), QString(), QString()}, // no profile: the last one becomes empty
        {0, project, QStringLiteral("5"), baseProfile, baseProfile},
        {7, project, QStringLiteral("5"), baseProfile, baseProfile}, // unknown rules act as 0
        {1, project, agentur, agentur, agentur},                     // the last profile is taken over
    };
    // The cases share one database, so their order matters. The rule 1 case writes agentur into
    // the project; a rule 0 case for that project placed after it would find agentur instead of
    // baseProfile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        app.pref->WelchesProfil = c.rule;
        app.LastProfilID = c.last;
        DBUtil::CurrentProjectID = c.projectId;
        w->CheckForMissingProfiles();
        EXPECT_EQ(app.LastProfilID, c.wantLast);
        EXPECT_EQ(DBUtil::CurrentProfilID(), c.wantProfile);
    }
    // This test adds no entries, so the scan that follows the rule has nothing to report, and
    // rules 0, 1 and 7 ask nothing themselves.
    EXPECT_TRUE(seams.dialogs->questions.isEmpty());
}

TEST_F(DocWindowProfileTest, AskingRuleUsesTheChooserAndOnlyAConfirmedRowSwitches)
{
    addProfile(QStringLiteral("Gelöscht"), 1);
    const QString twin = addProfile(QStringLiteral("Agentur")); // same name, told apart by the id
    DocWindow* w = openWindow();
    app.pref->WelchesProfil = 2;
    app.LastProfilID = QStringLiteral("5");

    // Cancelled after choosing a row: nothing changes.
    whileChooserOpen([&](ProfilWahlDialog* chooser) {
        // Runs inside the chooser. The twin is selected before cancelling so that an
        // implementation that looks at the selection but not at ok would switch the project and
        // fail below.
        QStringList names;
        for (int r = 0; r < chooser->List()->rowCount(); ++r)
            names << chooser->List()->cellText(r, 0);
        EXPECT_EQ(names, (QStringList{"Basisprofil", "Agentur", "Agentur"})) << "deleted ones are left out";
        EXPECT_TRUE(chooser->List()->selectedRows().empty());
        selectProfile(chooser, twin);
        chooser->CancelButton()->click();
    });
    w->CheckForMissingProfiles();
    EXPECT_EQ(projectProfile(), baseProfile);
    EXPECT_EQ(app.LastProfilID, QStringLiteral("5"));
    auto* chooser = Find<ProfilWahlDialog>();
    ASSERT_NE(chooser, nullptr) << "the chooser stays after use";
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_FALSE(chooser->ok);

    // Confirmed without a row: ok, but nothing to switch to.
    whileChooserOpen([](ProfilWahlDialog* c) {
        // The same chooser is used again, so a selection from the cancelled run could still be
        // there; clearing it makes sure that this is the case without a row.
        c->List()->setSelectedRows({});
        c->DefaultButton()->click();
    });
    w->CheckForMissingProfiles();
    EXPECT_TRUE(chooser->ok);
    EXPECT_EQ(projectProfile(), baseProfile);
    EXPECT_EQ(app.LastProfilID, QStringLiteral("5"));

    // A double click on a row confirms that row: the second of the twins.
    whileChooserOpen([&](ProfilWahlDialog* c) {
        int shown = 0;
        while (c->List()->cellText(shown, 1) != twin)
            ++shown;
        // visualRect answers in viewport coordinates, so the double click has to be sent to the
        // viewport and not to the list itself.
        const QRect cell = c->List()->visualRect(c->List()->model()->index(shown, 0));
        QTest::mouseDClick(c->List()->viewport(), Qt::LeftButton, {}, cell.center());
    });
    w->CheckForMissingProfiles();
    EXPECT_EQ(projectProfile(), twin);
    EXPECT_EQ(app.LastProfilID, twin);
    EXPECT_EQ(Find<ProfilWahlDialog>(), chooser);

    // Escape is a cancel.
    whileChooserOpen([&](ProfilWahlDialog* c) {
        // The project has the twin by now. Selecting the other profile makes an Escape wrongly
        // taken as a confirmation visible as a changed project.
        selectProfile(c, agentur);
        QTest::keyClick(c, Qt::Key_Escape);
    });
    w->CheckForMissingProfiles();
    EXPECT_FALSE(chooser->ok);
    EXPECT_EQ(projectProfile(), twin);
}

TEST_F(DocWindowProfileTest, ChooserFollowsItsWindowEdges)
{
    auto* chooser = Implicit<ProfilWahlDialog>();
    chooser->show();
    EXPECT_EQ(chooser->size(), QSize(300, 300));
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Profil wählen"));
    EXPECT_EQ(chooser->DefaultButton()->text(), QStringLiteral("Auswählen"));
    EXPECT_TRUE(chooser->DefaultButton()->isDefault());
    EXPECT_EQ(chooser->List()->geometry(), QRect(20, 14, 260, 234));
    // Asks for more than the chooser allows: it stops at 500 by 500. The list keeps its margins of
    // 20 at the sides, 14 above and 52 below, so it grows from 260 by 234 to 460 by 434.
    chooser->resize(600, 600);
    QTest::qWait(20);
    EXPECT_EQ(chooser->size(), QSize(500, 500));
    EXPECT_EQ(chooser->List()->geometry(), QRect(20, 14, 460, 434));
    // The button stays 20 from the right and bottom edges: 399 + 81 = 480 and 460 + 20 = 480 in a
    // window of 500. The cancel button ends at 387, 12 before it.
    EXPECT_EQ(chooser->DefaultButton()->geometry(), QRect(399, 460, 81, 20));
    EXPECT_EQ(chooser->CancelButton()->geometry(), QRect(306, 460, 81, 20));
}

TEST_F(DocWindowProfileTest, MissingProfilesAreReportedOnceAndTheListTurnsToTheEntries)
{
    // This project exists and has a valid profile; only the profile named by its entry is missing.
    // It shows that the scan covers more than the open project.
    const QString gone = addProject(QStringLiteral("Anderes"), baseProfile.toLongLong());
    const QString deleted = addProfile(QStringLiteral("Alt"), 1);
    addZeit(42, "Weg", 600, 0, gone); // another project's time still counts
    addZeit(43, "Weg", 600, 0);       // a second id with the same name
    addZeit(43, "Weg", 900, 0);
    addZeit(44, "Nur Spesen", 0, 0); // expenses are no booked time
    addZeit(0, "Null", 600, 0);
    addZeit(QString(), "", 600, 0); // booked while the project had no profile
    addZeit(QVariant(), "", 600, 0);
    addZeit(deleted.toLongLong(), "Alt", 600, 0); // deleted, but still there
    addZeit(baseProfile.toLongLong(), "Basisprofil", 600, 0);
    DocWindow* w = openWindow();
    ASSERT_TRUE(w->CheckSumme()->isChecked());
    // Switched off beforehand, so that finding it on afterwards proves the check turned the
    // details column on.
    app.pref->DetailsSpalte = false;

    w->CheckForMissingProfiles();
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    // A reference into the recorded list, so it is used only until the next check adds a question.
    const Dialogs::Question& q = seams.dialogs->questions.front();
    EXPECT_EQ(q.icon, Dialogs::Icon::Caution);
    EXPECT_EQ(q.message, QStringLiteral("Das Profil Weg wurde nicht gefunden."));
    // Three rows carry the name Weg, under the ids 42 and 43. The 2 counts the distinct pairs of
    // id and name, not the rows, while the message names Weg just once. The rows with no duration,
    // with id 0, with an empty or NULL id and with a deleted profile add nothing.
    EXPECT_EQ(q.explanation,
              QStringLiteral("Wählen Sie zunächst ein Profil im Menü, selektieren Sie die "
                             "entsprechenden 2 Einträge und klicken Sie auf Bearbeiten: Profil "
                             "aktualisieren."));
    EXPECT_EQ(q.actionButton, QStringLiteral("Ok"));
    EXPECT_TRUE(q.cancelButton.isEmpty());
    EXPECT_TRUE(q.title.isEmpty());
    EXPECT_TRUE(seams.dialogs->messages.isEmpty());
    EXPECT_FALSE(w->CheckSumme()->isChecked());
    EXPECT_TRUE(app.pref->DetailsSpalte);
    EXPECT_GT(w->Liste()->columnWidths().value(EntryColumn::Details), 0);
    EXPECT_EQ(w->Liste()->sortColumn(), EntryColumn::Fenstertitel);
    refresh(w);
    EXPECT_EQ(w->Liste()->sortColumn(), EntryColumn::Fenstertitel) << "kept across refreshes";

    // Two names: the plural message; one pair: the singular explanation.
    exec(QStringLiteral("DELETE FROM Zeit WHERE ProfilID IN (42, 43)"));
    addZeit(45, "Erstes", 600, 0);
    addZeit(46, "Zweites", 600, 0);
    w->CheckForMissingProfiles();
    ASSERT_EQ(seams.dialogs->questions.size(), 2);
    const QString plural = seams.dialogs->questions.last().message;
    // The order of the two names is left open here, so both spellings of the message pass.
    EXPECT_TRUE(plural == QStringLiteral("Die Profile Erstes, Zweites wurden nicht gefunden.") ||
                plural == QStringLiteral("Die Profile Zweites, Erstes wurden nicht gefunden."))
        << plural.toStdString();
    exec(QStringLiteral("DELETE FROM Zeit WHERE ProfilID = 46"));
    w->CheckForMissingProfiles();
    ASSERT_EQ(seams.dialogs->questions.size(), 3);
    EXPECT_EQ(seams.dialogs->questions.last().explanation,
              QStringLiteral("Wählen Sie zunächst ein Profil im Menü, selektieren Sie den einen Eintrag und "
                             "klicken Sie auf Bearbeiten: Profil aktualisieren."));

    // Nothing missing: no dialog, the list as it is.
    exec(QStringLiteral("DELETE FROM Zeit WHERE ProfilID = 45"));
    w->CheckSumme()->setChecked(true);
    // Sum view on and sorting by date are the opposite of what a report sets, so a list turned
    // without need would show up in the checks below.
    w->Liste()->sortByColumn(EntryColumn::Datum, Qt::DescendingOrder);
    w->CheckForMissingProfiles();
    EXPECT_EQ(seams.dialogs->questions.size(), 3);
    EXPECT_TRUE(w->CheckSumme()->isChecked());
    EXPECT_EQ(w->Liste()->sortColumn(), EntryColumn::Datum);
}

TEST_F(DocWindowProfileTest, AFailedScanIsShownAndTheCheckGoesOn)
{
    DocWindow* w = openWindow();
    // Renaming the table makes the scan's statement fail with a real SQLite error, whose text has
    // to reach the user in the message.
    exec(QStringLiteral("ALTER TABLE Zeit RENAME TO ZeitWeg"));
    w->CheckForMissingProfiles();
    ASSERT_EQ(seams.dialogs->messages.size(), 1);
    EXPECT_EQ(seams.dialogs->messages.front(), QStringLiteral("Datenbankfehler: no such table: Zeit"));
    EXPECT_TRUE(seams.dialogs->questions.isEmpty());
    EXPECT_EQ(app.LastProfilID, baseProfile) << "the profile rule ran before";
    exec(QStringLiteral("ALTER TABLE ZeitWeg RENAME TO Zeit"));
}

TEST_F(DocWindowProfileTest, ACheckInManyStepsTurnsTheEventLoopAndAsksWhatOneStepAsks)
{
    const QString other = addProject(QStringLiteral("Anderes"), baseProfile.toLongLong());
    addZeit(42, "Erstes", 600, 0, other); // the first row
    // With the row before and the two after, this makes 33 entries. The missing profiles sit at
    // both ends, so a scan in steps that lost its first or last row would give a different
    // message.
    for (int i = 0; i < 30; ++i)
        addZeit(baseProfile.toLongLong(), "Basisprofil", 600, 0);
    addZeit(43, "Letztes", 600, 0);
    addZeit(43, "Letztes alt", 600, 0); // the last row: the same id under another name
    DocWindow* w = openWindow();
    w->CheckForMissingProfiles();
    ASSERT_EQ(seams.dialogs->questions.size(), 1);
    // A copy, not a reference: the second check adds to the same list, and this result is compared
    // with it afterwards.
    const Dialogs::Question whole = seams.dialogs->questions.front();
    EXPECT_EQ(whole.message,
              QStringLiteral("Die Profile Erstes, Letztes, Letztes alt wurden nicht gefunden."));

    // A row per step: the events are handled between the steps, and the box comes after the last one.
    w->profileScanMaxSpan = 1;
    // With no time allowance and a span of 1, a step cannot take in several rows, so the scan has
    // to return to the event loop again and again.
    w->profileScanStepMs = 0;
    int turns = 0;
    // Stays at -1 if the box never opens, so that cannot pass for a count of turns.
    int turnsBeforeBox = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    // A timer with interval 0 fires whenever the event loop gets a turn, which makes its count a
    // measure of how often the scan let events through.
    ticker.start(0);
    seams.dialogs->whileOpen = [&] { turnsBeforeBox = turns; };
    w->CheckForMissingProfiles();
    ticker.stop();
    ASSERT_EQ(seams.dialogs->questions.size(), 2);
    EXPECT_EQ(seams.dialogs->questions.last().message, whole.message);
    EXPECT_EQ(seams.dialogs->questions.last().explanation, whole.explanation);
    EXPECT_GE(turnsBeforeBox, 33) << "a turn after each of the 33 rows";
}

TEST_F(DocWindowProfileTest, AProjectChangeOrAnEndDuringTheCheckDropsItsBox)
{
    const QString other = addProject(QStringLiteral("Anderes"), baseProfile.toLongLong());
    addZeit(42, "Weg", 600, 0);
    // At one row per step, these 21 entries keep the check busy long enough for the queued action
    // to fall in the middle of it.
    for (int i = 0; i < 20; ++i)
        addZeit(baseProfile.toLongLong(), "Basisprofil", 600, 0);
    // An interruption and its outcome. An empty askedFor means that no box may appear; an empty
    // logged accepts whatever reason follows the fixed start of the log line.
    struct Case {
        const char* what;
        std::function<void(DocWindow*)> act;
        QStringList askedFor; // the project current when each box came
        const char* logged;   // the reason the log gives, or its start
    };
    const Case cases[] = {
        // The check of the project opened meanwhile asks; the one it overtook does not.
        {"another project opened",
         [&](DocWindow*) { app.OpenProjekt(other); },
         {other},
         "the project changed"},
        {"the same project opened again",
         [&](DocWindow*) { app.OpenProjekt(project); },
         {project},
         "the project changed"},
        // Closed, the window ends itself: gone or not by the next step, the check stops.
        {"the window closed", [](DocWindow* w) { w->close(); }, {}, ""},
        {"the window deleted", [](DocWindow* w) { delete w; }, {}, "the project window went away"},
        {"the program ends", [](DocWindow*) { Quit::setPending(true); }, {}, "the program ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases may have changed the project or removed the window, so each case sets the
        // project and gets its window again.
        DBUtil::CurrentProjectID = project;
        DocWindow* w = openWindow();
        w->CheckSumme()->setChecked(true);
        w->profileScanMaxSpan = 1;
        w->profileScanStepMs = 0;
        seams.dialogs->questions.clear();
        seams.log->lines.clear();
        QStringList askedFor;
        seams.dialogs->whileOpen = [&askedFor] { askedFor << DBUtil::CurrentProjectID; };
        bool acted = false;
        // The QPointer turns null if the window goes before the timer fires. The references to
        // acted and c stay valid because the action runs during the blocking call below, within
        // the same iteration.
        QTimer::singleShot(0, [&, w = QPointer<DocWindow>(w)] {
            acted = true;
            c.act(w);
        });
        w->CheckForMissingProfiles();
        EXPECT_TRUE(acted) << "while the check ran";
        // Reset before the checks, so that the pending end of the program does not leak into
        // whatever runs next.
        Quit::setPending(false);
        EXPECT_EQ(askedFor, c.askedFor);
        EXPECT_TRUE(seams.log->contains(QStringLiteral("Check for missing profiles dropped: ") + c.logged))
            << seams.log->lines.join('|').toStdString();
        // w may point to a deleted window by now, so the window is looked up afresh. When no box
        // came, the sum view must still be on, as set before the check.
        if (auto* shown = Find<DocWindow>(); shown && c.askedFor.isEmpty())
            EXPECT_TRUE(shown->CheckSumme()->isChecked()) << "the view as it was";
        // The hook refers to askedFor, which ends with this iteration, so it must not outlive it.
        seams.dialogs->whileOpen = nullptr;
    }
}

TEST_F(DocWindowProfileTest, ApplyingTheProfileAsksThenWritesTheSelectionAndRepricesTheProject)
{
    const QString deleted = addProfile(QStringLiteral("Alt jetzt"), 1);
    addProgram(agentur, "org.example.Editor", "", "", 6000);
    exec(QStringLiteral("UPDATE Projekt SET ProfilID = ?"), {agentur.toLongLong()});
    // The amounts 1, 2 and 3 are deliberately wrong for these durations, so an untouched row can
    // be told from a repriced one.
    const qint64 a = addZeit(baseProfile.toLongLong(), "Basisprofil", 3600 * 60, 1);
    const qint64 b = addZeit(deleted.toLongLong(), "Alt damals", 1800 * 60, 2);
    const qint64 c = addZeit(99, "Weg", 600 * 60, 3);              // not selected, repriced all the same
    const qint64 spesen = addZeit(agentur.toLongLong(), "", 0, 0); // an expense keeps its amounts
    exec(QStringLiteral("UPDATE Zeit SET Spesen = 500 WHERE ROWID = ?"), {spesen});
    DocWindow* w = openWindow();
    // With sums off the list shows single entries, and only after the refresh can select find them
    // by their row ids.
    w->CheckSumme()->setChecked(false);
    refresh(w);
    select(w, {a, b});

    auto d = std::make_unique<ScriptedDialogs>();
    // install takes ownership, so a plain pointer is kept for setting answers and reading
    // questions. From here on this test looks at dialogs and no longer at seams.dialogs.
    ScriptedDialogs* dialogs = d.get();
    Dialogs::install(std::move(d));
    bool disabledWhileOpen = false;
    // Records the flag while the question is open. Together with the check after the call, it
    // shows that the window blocks updates on activation for the length of the question only.
    dialogs->whileOpen = [&] { disabledWhileOpen = w->DisableUpdateOnActivate; };

    // Cancel writes nothing.
    w->ApplyProfileToRecords();
    // No answer has been scripted yet, and the question then ends as Cancel.
    ASSERT_EQ(dialogs->questions.size(), 1);
    const Dialogs::Question& q = dialogs->questions.front();
    EXPECT_EQ(q.icon, Dialogs::Icon::Caution);
    EXPECT_EQ(
        q.message,
        QStringLiteral("Wollen Sie wirklich das Profil Agentur für die ausgewählten 2 Einträge nutzen?"));
    // The profiles' present names, the deleted one included.
    EXPECT_TRUE(
        q.explanation == QStringLiteral("Bisher werden diese Profile benutzt: Basisprofil, Alt jetzt") ||
        q.explanation == QStringLiteral("Bisher werden diese Profile benutzt: Alt jetzt, Basisprofil"))
        << q.explanation.toStdString();
    EXPECT_EQ(q.actionButton, QStringLiteral("Ja"));
    EXPECT_FALSE(q.actionIsDefault);
    EXPECT_EQ(q.cancelButton, QStringLiteral("Abbrechen"));
    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_FALSE(w->DisableUpdateOnActivate);
    EXPECT_EQ(rowById(a).num("ProfilID"), baseProfile.toLongLong());
    EXPECT_EQ(rowById(c).num("Lohn"), 3);

    // Yes: the selected rows take the profile, and the whole project is priced again.
    dialogs->answers = {Dialogs::Button::Action};
    QSignalSpy refreshed(w, &DocWindow::listRefreshed);
    w->ApplyProfileToRecords();
    for (const qint64 id : {a, b}) {
        EXPECT_EQ(rowById(id).num("ProfilID"), agentur.toLongLong());
        EXPECT_EQ(rowById(id).text("Profil"), QStringLiteral("Agentur"));
        EXPECT_EQ(rowById(id).num("Stundenlohn"), 6000);
    }
    // Dauer counts sixtieths of a second: 3600 * 60 is one hour, which at 6000 an hour gives 6000.
    // The second entry has 1800 * 60, half an hour, and so gets 3000.
    EXPECT_EQ(rowById(a).num("Lohn"), 6000);
    EXPECT_EQ(rowById(b).num("Lohn"), 3000);
    EXPECT_EQ(rowById(c).num("ProfilID"), 99);
    EXPECT_EQ(rowById(c).num("Lohn"), 0) << "its profile is gone: nothing matches";
    EXPECT_EQ(rowById(spesen).num("Spesen"), 500);
    EXPECT_TRUE(refreshed.wait(2000));

    // One selected row that is gone meanwhile: still the singular, nothing in use, nothing written.
    select(w, {c});
    // Deleted behind the window's back and without a refresh, so the list still has the row
    // selected while the table no longer has it.
    exec(QStringLiteral("DELETE FROM Zeit WHERE ROWID = ?"), {c});
    dialogs->answers = {Dialogs::Button::Action};
    w->ApplyProfileToRecords();
    // The third question after the cancelled and the confirmed one: a vanished row does not keep
    // the window from asking.
    ASSERT_EQ(dialogs->questions.size(), 3);
    EXPECT_EQ(dialogs->questions.last().message,
              QStringLiteral("Wollen Sie wirklich das Profil Agentur für diesen Eintrag nutzen?"));
    EXPECT_EQ(dialogs->questions.last().explanation, QStringLiteral("Bisher werden diese Profile benutzt: "));
    EXPECT_TRUE(rowById(c).v.isEmpty());
}

TEST_F(DocWindowProfileTest, AProjectOpenedWhileTheQuestionIsOpenGetsNothing)
{
    const QString other = addProject(QStringLiteral("Anderes"), agentur.toLongLong());
    const qint64 a = addZeit(baseProfile.toLongLong(), "Basisprofil", 600, 0);
    DocWindow* w = openWindow();
    w->CheckSumme()->setChecked(false);
    refresh(w);
    select(w, {a});
    auto d = std::make_unique<ScriptedDialogs>();
    d->answers = {Dialogs::Button::Action};
    // The answer is Yes, but the current project has changed by the time it comes. The window has
    // to compare the project again after the question, or the entry of the first project would be
    // given the other one's profile.
    d->whileOpen = [&] { DBUtil::CurrentProjectID = other; };
    Dialogs::install(std::move(d));
    w->ApplyProfileToRecords();
    EXPECT_EQ(rowById(a).num("ProfilID"), baseProfile.toLongLong());
    EXPECT_TRUE(seams.log->contains(QStringLiteral("project changed")));
}

TEST_F(DocWindowProfileTest, TheUpdateButtonRepricesWithEachRowsOwnProfileAndAlwaysRefreshes)
{
    addProgram(baseProfile, "org.example.Editor", "", "", 3000);
    addProgram(agentur, "org.example.Editor", "", "", 9000);
    const qint64 own = addZeit(baseProfile.toLongLong(), "Basisprofil", 3600 * 60, 0);
    const qint64 theirs = addZeit(agentur.toLongLong(), "Agentur", 3600 * 60, 0);
    // Marked as deleted after it was added, to show that repricing does not skip such rows.
    exec(QStringLiteral("UPDATE Zeit SET Deleted = 1 WHERE ROWID = ?"), {theirs});
    DocWindow* w = openWindow();
    QSignalSpy refreshed(w, &DocWindow::listRefreshed);
    QTest::mouseClick(w->Canvas6(), Qt::LeftButton, {}, QPoint(20, 20));
    // Both entries last one hour, so each amount equals the hourly rate of its own profile: 3000
    // and 9000. Using the project's profile for both would give 3000 twice.
    EXPECT_EQ(rowById(own).num("Lohn"), 3000);
    EXPECT_EQ(rowById(theirs).num("Lohn"), 9000) << "deleted rows too, with their own profile";
    EXPECT_TRUE(refreshed.wait(2000));

    // Amounts already right: nothing is written, the list is refreshed all the same.
    const int before = sqlite3_total_changes(db().handle());
    // SQLite's total counts changed rows even when an UPDATE stores the same value, so an equal
    // total proves that no row was written at all, not just that the amounts match.
    w->updatespesen();
    EXPECT_EQ(sqlite3_total_changes(db().handle()), before);
    EXPECT_TRUE(refreshed.wait(2000));

    // Without a project only the refresh.
    DBUtil::CurrentProjectID.clear();
    // An amount of 1 is wrong for one hour at 3000, so any repricing without an open project would
    // be seen in the check below.
    exec(QStringLiteral("UPDATE Zeit SET Lohn = 1"));
    w->updatespesen();
    EXPECT_EQ(rowById(own).num("Lohn"), 1);
    EXPECT_TRUE(refreshed.wait(2000));
}

} // namespace
