// The booking engine over a real database file: when slices open and close, what a booked row holds, the
// change rules, pricing, the failure paths and savefile.
#include "core/util.h"
#include "platform/notifier.h"
#include "platform/userinfo.h"
#include "tracking/booking.h"
#include "tracking/bookingqueue.h"
#include "fullfolder.h"
#include "trackingfixture.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

// The slices a recovery file holds; empty when there is none.
std::deque<ZeitRow> recovered(const QString& databasePath)
{
    std::deque<ZeitRow> slices;
    QFile file(BookingQueue::recoveryPathFor(databasePath));
    if (file.open(QIODevice::ReadOnly))
        BookingQueue::parse(file.readAll(), &slices);
    return slices;
}

class RecordingNotices : public Notifier {
public:
    void notice(const QString& message) override { notices.append(message); }
    void beep() override {}
    QStringList notices;
};

class BookingTest : public TrackingFixture {
protected:
    // Documents come from the title helper, which gives nothing yet; tests set them on the sample.
    void useDocuments()
    {
        booking.sampler = [this] {
            FrontSample s = Booking::sampleFront();
            s.document = document;
            return s;
        };
    }

public:
    // Fills the file up to a page limit of its present size, Zeit's last page included, so the next row
    // needs a page the database may not have.
    void fillDatabase()
    {
        exec("PRAGMA max_page_count = 1"); // clamps to the present size
        for (int size : {3000, 1000, 300, 100, 30, 10, 1}) {
            while (
                db().execute("INSERT INTO Zeit (ProjektID, Document) VALUES (999999, zeroblob(?))", {size})) {
            }
        }
    }
    void SetUp() override
    {
        TrackingFixture::SetUp();
        auto recorder = std::make_unique<RecordingNotices>();
        notices = recorder.get();
        Notifier::install(std::move(recorder));
    }
    void TearDown() override
    {
        Notifier::install(nullptr);
        TrackingFixture::TearDown();
    }
    using TrackingFixture::exec;
    // A slice of one minute that an earlier run left in the recovery file.
    void leaveInRecoveryFile(const QString& name, const QString& moment)
    {
        BookingQueue earlier;
        ZeitRow row;
        row.appName = name;
        row.projektId = project;
        row.moment = moment;
        row.dauer = 60;
        earlier.push(row);
        ASSERT_TRUE(earlier.saveTo(BookingQueue::recoveryPathFor(db().path())));
    }

    Booking booking;
    QString document;
    RecordingNotices* notices = nullptr;
};

TEST_F(BookingTest, FirstSampleOpensASliceAndTheNextApplicationBooksItWithEveryColumn)
{
    addProgram(baseProfile, "org.example.Editor", "", "Texteditor", 6000);
    booking.update(false);
    EXPECT_TRUE(rows().isEmpty());
    ASSERT_TRUE(booking.openSlice().has_value());

    advance(90);
    front->show("Rechner", "org.example.Calc");
    booking.update(false);

    const auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    const BookedRow& r = booked.first();
    EXPECT_EQ(r.text("AppName"), "Texteditor");
    EXPECT_EQ(r.text("AppBundleID"), "org.example.Editor");
    EXPECT_EQ(r.text("AppCreator"), "");
    EXPECT_EQ(r.num("Stundenlohn"), 6000);
    EXPECT_EQ(r.num("Dauer"), 90 * 60);
    EXPECT_EQ(r.num("Lohn"), 150); // 1.5 minutes at 60.00 per hour
    EXPECT_EQ(r.num("Spesen"), 0);
    EXPECT_EQ(r.text("ProjektID"), project);
    EXPECT_EQ(r.text("ProfilID"), baseProfile);
    EXPECT_EQ(r.text("Profil"), "Basisprofil");
    // Date and Time carry the opening moment as text that sorts chronologically.
    EXPECT_EQ(r.text("Date"), "2026-12-17 09:30:00");
    EXPECT_EQ(r.text("Time"), "2026-12-17 09:30:00");
    EXPECT_EQ(r.num("SortDate"), 2026 * 10000 + 12 + 17);
    EXPECT_EQ(r.text("UserName"), UserInfo::userName());
    EXPECT_FALSE(r.v.value("Comment").isNull());
    EXPECT_EQ(r.text("Comment"), "");
    EXPECT_EQ(r.num("Ignore"), 0);
    EXPECT_EQ(r.num("Pause"), 0);
    EXPECT_EQ(r.num("Deleted"), 0);

    // The next slice runs for the new application, counted from its arrival.
    EXPECT_EQ(booking.GesammelteZeit, 0);
    ASSERT_TRUE(booking.openSlice().has_value());
    EXPECT_EQ(booking.openSlice()->appName, "Rechner");
    EXPECT_EQ(booking.openSlice()->moment, "2026-12-17 09:31:30");
}

TEST_F(BookingTest, NothingChangedRunsNoStatementAndSamplesOnce)
{
    booking.update(false);
    const int samplesBefore = front->samples;
    StatementCounter counter(db());
    for (int i = 0; i < 100; ++i) {
        advance(1);
        EXPECT_TRUE(booking.update(false));
    }
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(front->samples - samplesBefore, 100);
    EXPECT_EQ(booking.displayedTicks(), 100 * 60);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(BookingTest, AnotherDocumentSplitsTheSliceButTheShownTimeRunsOn)
{
    useDocuments();
    document = "Brief.txt";
    booking.update(false);
    advance(30);
    document = "brief.txt"; // letter case counts
    booking.update(false);
    advance(20);
    document = "";
    booking.update(false);

    const auto booked = rows();
    ASSERT_EQ(booked.size(), 2);
    EXPECT_EQ(booked[0].text("Document"), "Brief.txt");
    EXPECT_EQ(booked[0].num("Dauer"), 30 * 60);
    EXPECT_EQ(booked[1].text("Document"), "brief.txt");
    EXPECT_EQ(booked[1].num("Dauer"), 20 * 60);
    EXPECT_EQ(booking.GesammelteZeit, 50 * 60);
    advance(5);
    EXPECT_EQ(booking.displayedTicks(), 55 * 60);
    EXPECT_EQ(booking.zeitText(), Util::FormatDauer(55 * 60));
}

TEST_F(BookingTest, OneMatchingNonEmptyPairMakesTheSameApplication)
{
    struct Case {
        const char* what;
        FrontSample first;
        FrontSample second;
        bool same;
    };
    const Case cases[] = {
        {"same name only",
         {true, "AAAA", "APPL", "Editor", "a.one", ""},
         {true, "BBBB", "APPL", "Editor", "b.two", ""},
         true},
        {"same bundle only",
         {true, "AAAA", "APPL", "One", "a.one", ""},
         {true, "BBBB", "APPL", "Two", "a.one", ""},
         true},
        {"same creator only",
         {true, "AAAA", "APPL", "One", "a.one", ""},
         {true, "AAAA", "APPL", "Two", "b.two", ""},
         true},
        {"all differ",
         {true, "AAAA", "APPL", "One", "a.one", ""},
         {true, "BBBB", "APPL", "Two", "b.two", ""},
         false},
        {"empty texts decide nothing",
         {true, "", "APPL", "One", "", ""},
         {true, "", "APPL", "Two", "", ""},
         false},
        {"name differs only in case",
         {true, "", "APPL", "editor", "", ""},
         {true, "", "APPL", "Editor", "", ""},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Booking b;
        b.process(c.first, false);
        advance(10);
        b.GesammelteZeit = 0;
        b.process(c.second, false);
        // The same application keeps its slice; another one books it.
        EXPECT_EQ(b.openSlice()->appName, c.same ? c.first.name : c.second.name);
        b.process(c.second, true);
        EXPECT_EQ(b.GesammelteZeit, c.same ? 10 * 60 : 0);
        exec("DELETE FROM Zeit");
    }
}

TEST_F(BookingTest, AnApplicationWithoutAnyIdentityBooksEverySecond)
{
    const FrontSample nobody{true, "", "", "", "", ""};
    for (int i = 0; i < 4; ++i) {
        booking.process(nobody, false);
        advance(1);
    }
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 3);
    for (const auto& r : booked)
        EXPECT_EQ(r.num("Dauer"), 60);
}

TEST_F(BookingTest, ThisProgramInFrontBooksTheSliceAndOpensNone)
{
    booking.update(false);
    advance(12);
    front->show("Kalupter", "kalupter", "KalT", "APPL");
    booking.update(false);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_FALSE(booking.openSlice().has_value());
    EXPECT_EQ(booking.zeitText(), "");
    EXPECT_EQ(booking.GesammelteZeit, 0);

    // Time in this program is not recorded; the next application opens a fresh slice.
    advance(30);
    booking.update(true);
    EXPECT_EQ(rows().size(), 1);
    front->show("Texteditor", "org.example.Editor");
    booking.update(false);
    ASSERT_TRUE(booking.openSlice().has_value());
    advance(3);
    front->show("Rechner", "org.example.Calc");
    booking.update(false);
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows().last().num("Dauer"), 3 * 60);
}

TEST_F(BookingTest, NoFrontApplicationBooksTheSliceAndOpensNone)
{
    booking.update(false);
    advance(7);
    front->info = FrontProcessInfo{}; // no display, no active window
    booking.update(false);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_FALSE(booking.openSlice().has_value());
    // While it stays so, nothing is looked up or booked.
    StatementCounter counter(db());
    for (int i = 0; i < 5; ++i) {
        advance(1);
        booking.update(false);
    }
    EXPECT_EQ(counter.count, 0);
}

TEST_F(BookingTest, WithoutAProjectNothingIsBookedEvenWhenForced)
{
    DBUtil::CurrentProjectID.clear();
    StatementCounter counter(db());
    EXPECT_FALSE(booking.update(true));
    front->show("Rechner", "org.example.Calc");
    advance(5);
    EXPECT_FALSE(booking.update(true));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(booking.lastSample().name, "Rechner");
    EXPECT_FALSE(booking.openSlice().has_value());
}

TEST_F(BookingTest, ForcedUpdatesEveryTenMinutesCapTheSlicesAndKeepTheTimeRunning)
{
    addProgram(baseProfile, "org.example.Editor", "", "", 3600);
    booking.update(false);
    for (int i = 0; i < 3; ++i) {
        advance(600);
        booking.update(true);
    }
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 3);
    for (const auto& r : booked) {
        EXPECT_EQ(r.num("Dauer"), 600 * 60);
        EXPECT_EQ(r.num("Lohn"), 600);
    }
    EXPECT_EQ(booking.GesammelteZeit, 1800 * 60);
    advance(1);
    EXPECT_EQ(booking.displayedTicks(), 1801 * 60);
}

TEST_F(BookingTest, SlicesOpenWithTheMatchedRowOrTheCatchAllRowNeverByName)
{
    const QString other = addProfile("Zweitprofil");
    addProgram(baseProfile, "", "", "Texteditor", 9000, 1); // known only by name, ignored
    addProgram(other, "org.example.Editor", "", "Fremd", 1234);
    booking.update(false);
    // Unmatched at opening: the sampled identity, not ignored; priced by name when it closes.
    EXPECT_EQ(booking.openSlice()->appName, "Texteditor");
    EXPECT_FALSE(booking.openSlice()->ignore);
    advance(60);
    booking.update(true);
    auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0].num("Stundenlohn"), 9000);
    EXPECT_EQ(booked[0].num("Lohn"), 150);
    EXPECT_EQ(booked[0].num("Ignore"), 0);

    // With a catch-all row the slice takes its name, codes and rate.
    addProgram(baseProfile, "kalupter.catchall", "CATC", "Kalupter", 1200);
    advance(1);
    front->show("Rechner", "org.example.Calc", "CALC");
    booking.update(false);
    EXPECT_EQ(booking.openSlice()->appName, "Kalupter");
    EXPECT_EQ(booking.openSlice()->appBundleId, "kalupter.catchall");
    EXPECT_EQ(booking.openSlice()->appCreator, "CATC");
    EXPECT_EQ(booking.openSlice()->stundenlohn, 1200);
    advance(60);
    booking.update(true);
    booked = rows();
    EXPECT_EQ(booked.last().text("AppName"), "Kalupter");
    EXPECT_EQ(booked.last().num("Lohn"), 20);
}

TEST_F(BookingTest, TheCreatorCodeMatchesWhenTheBundleHasNoRow)
{
    addProgram(baseProfile, "org.example.Anders", "EDIT", "Editor alt", 4800, 1);
    front->show("Texteditor", "org.example.Editor", "EDIT");
    booking.update(false);
    EXPECT_EQ(booking.openSlice()->appName, "Editor alt");
    EXPECT_TRUE(booking.openSlice()->ignore);
    advance(60);
    booking.update(true);
    // Ignored slices earn nothing; the rate stays 0.
    EXPECT_EQ(rows().first().num("Lohn"), 0);
    EXPECT_EQ(rows().first().num("Stundenlohn"), 0);
    EXPECT_EQ(rows().first().num("Ignore"), 1);
}

TEST_F(BookingTest, AnEntryMatchesTheWindowsIdInAnySpelling)
{
    // An application file gives "xlogo", its window's class "XLogo": the ignored entry must hold for both.
    addProgram(baseProfile, "xlogo", "", "xlogo", 3600, 1);
    front->show("XLogo", "XLogo");
    booking.update(false);
    EXPECT_EQ(booking.openSlice()->appName, "xlogo");
    EXPECT_TRUE(booking.openSlice()->ignore);
    advance(60);
    booking.update(true);
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first().num("Ignore"), 1);
    EXPECT_EQ(rows().first().num("Lohn"), 0);
}

TEST_F(BookingTest, AProjectWithoutProfileTakesTheOnlyProfileWhenASliceCloses)
{
    struct Case {
        const char* what;
        QVariant profileOfProject;
        bool secondProfile;
        QString expectedProfile;
    };
    const Case cases[] = {
        {"no profile, one profile exists", QVariant(), false, "1"},
        {"profile 0, one profile exists", 0, false, "1"},
        {"two profiles: nothing to choose", QVariant(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM Zeit");
        exec("DELETE FROM Profil WHERE ROWID > 1");
        if (c.secondProfile)
            addProfile("Zweitprofil");
        addProgram(baseProfile, "org.example.Editor", "", "", 6000);
        DBUtil::CurrentProjectID = addProject("Ohne Profil", c.profileOfProject);
        Booking b;
        b.update(false);
        advance(60);
        b.update(true);
        const auto booked = rows();
        ASSERT_EQ(booked.size(), 1);
        EXPECT_EQ(booked[0].text("ProfilID"),
                  c.expectedProfile.isEmpty() ? DBUtil::CurrentProfilID() : c.expectedProfile);
        EXPECT_EQ(booked[0].num("Lohn"), c.expectedProfile.isEmpty() ? 0 : 100);
        if (!c.expectedProfile.isEmpty()) {
            EXPECT_EQ(DBUtil::CurrentProfilID(), c.expectedProfile);
            EXPECT_EQ(app.LastProfilID, c.expectedProfile);
        }
        exec("DELETE FROM Programm");
    }
}

TEST_F(BookingTest, SortDateAddsMonthAndDay)
{
    struct Case {
        QDate day;
        qint64 sortDate;
    };
    const Case cases[] = {
        {QDate(2027, 1, 1), 2027 * 10000 + 2},
        {QDate(2026, 12, 31), 2026 * 10000 + 43},
        {QDate(2027, 3, 10), 2027 * 10000 + 13},
        {QDate(2027, 4, 9), 2027 * 10000 + 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        seams.clock->set(QDateTime(c.day, QTime(23, 59, 59)));
        booking.update(true);
        advance(1);
        booking.update(true);
        EXPECT_EQ(rows().last().num("SortDate"), c.sortDate);
        EXPECT_EQ(rows().last().text("Date"), c.day.toString("yyyy-MM-dd") + " 23:59:59");
    }
    // The last day of a year sorts before the first of the next one.
    EXPECT_LT(Booking::sortDateOf(2026, 12, 31), Booking::sortDateOf(2027, 1, 1));
}

// The ways a database stops taking rows, each undone again.
struct Refusal {
    const char* name;
    std::function<void(BookingTest&)> start;
    std::function<void(BookingTest&)> end;
    const char* words; // part of SQLite's message, named in the log and the notice
};

const std::vector<Refusal>& refusals()
{
    static const std::vector<Refusal> list = {
        {"a trigger refuses",
         [](BookingTest& t) {
             t.exec("CREATE TRIGGER refuse BEFORE INSERT ON Zeit BEGIN SELECT RAISE(ABORT, 'disk says no'); "
                    "END");
         },
         [](BookingTest& t) { t.exec("DROP TRIGGER refuse"); }, "disk says no"},
        {"read-only", [](BookingTest& t) { t.exec("PRAGMA query_only = ON"); },
         [](BookingTest& t) { t.exec("PRAGMA query_only = OFF"); }, "readonly"},
        {"disk full", [](BookingTest& t) { t.fillDatabase(); },
         [](BookingTest& t) {
             t.exec("DELETE FROM Zeit WHERE ProjektID = 999999");
             t.exec("PRAGMA max_page_count = 1073741823");
         },
         "full"},
    };
    return list;
}

TEST_F(BookingTest, AFailedInsertIsKeptAndBookedInOrderOnceTheDatabaseTakesRowsAgain)
{
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        booking.update(true);
        exec("DELETE FROM Zeit");
        notices->notices.clear();
        seams.log->lines.clear();
        advance(10);
        r.start(*this);
        booking.update(true); // the 10 s slice is refused
        advance(20);
        front->show("Rechner", "org.example.Calc");
        booking.update(false); // and the 20 s one
        const auto ours = db().select("SELECT 1 FROM Zeit WHERE ProjektID = ?", {project.toLongLong()});
        ASSERT_TRUE(ours);
        EXPECT_TRUE(ours->eof()) << "nothing of the project is booked yet";
        EXPECT_EQ(booking.unbooked().size(), 2);
        // On disk as soon as they wait, not only at quit: a crash now loses none of them.
        const std::deque<ZeitRow> waiting = recovered(db().path());
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_EQ(waiting[0].dauer, 10 * 60);
        EXPECT_EQ(waiting[1].dauer, 20 * 60);
        // The shown time has taken the kept slices all the same.
        EXPECT_EQ(booking.GesammelteZeit, 0);
        ASSERT_EQ(notices->notices.size(), 1) << notices->notices.join('|').toStdString();
        EXPECT_TRUE(notices->notices[0].contains(r.words)) << notices->notices[0].toStdString();
        EXPECT_TRUE(notices->notices[0].startsWith("Die Zeiten können nicht gespeichert werden"));
        EXPECT_TRUE(seams.log->contains(r.words));

        r.end(*this);
        advance(5);
        front->show("Texteditor", "org.example.Editor");
        booking.update(false);
        const auto booked = rows();
        ASSERT_EQ(booked.size(), 3);
        EXPECT_EQ(booked[0].num("Dauer"), 10 * 60);
        EXPECT_EQ(booked[0].text("AppName"), "Texteditor");
        EXPECT_EQ(booked[1].num("Dauer"), 20 * 60);
        EXPECT_EQ(booked[2].num("Dauer"), 5 * 60);
        EXPECT_EQ(booked[2].text("AppName"), "Rechner");
        EXPECT_EQ(booking.unbooked().size(), 0);
        EXPECT_FALSE(QFileInfo::exists(BookingQueue::recoveryPathFor(db().path())))
            << "booked slices must not be booked again from the file at the next start";
        ASSERT_EQ(notices->notices.size(), 2);
        EXPECT_EQ(notices->notices[1], "Die Zeiten werden wieder gespeichert; 3 aufbewahrte Einträge wurden "
                                       "nachgetragen.");
        // Working as usual again: no more notices.
        advance(1);
        booking.update(true);
        EXPECT_EQ(notices->notices.size(), 2);
    }
}

TEST_F(BookingTest, WhatIsStillRefusedAtQuitIsBookedFirstAtTheNextStart)
{
    booking.update(true);
    advance(30);
    exec("PRAGMA query_only = ON");
    booking.update(true);
    advance(40);
    booking.savefile();
    ASSERT_EQ(booking.unbooked().size(), 2);
    booking.keepUnbooked();
    const QString recovery = BookingQueue::recoveryPathFor(db().path());
    ASSERT_TRUE(QFileInfo(recovery).isFile());
    EXPECT_EQ(QFileInfo(recovery).permissions() & 0x0077, 0) << "private to its owner";
    EXPECT_TRUE(booking.unbooked().isEmpty());

    // The database is still read-only at the next start: the file stays as it was.
    EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), 0);
    EXPECT_TRUE(QFileInfo(recovery).isFile());

    // Another refused slice at the next quit joins the file behind the earlier ones.
    leaveInRecoveryFile("Dritter", "2026-12-17 11:00:00");

    exec("PRAGMA query_only = OFF");
    EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), 3);
    EXPECT_FALSE(QFileInfo::exists(recovery));
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 3);
    EXPECT_EQ(booked[0].num("Dauer"), 30 * 60);
    EXPECT_EQ(booked[0].text("Date"), "2026-12-17 09:30:00");
    EXPECT_EQ(booked[0].text("ProfilID"), baseProfile);
    EXPECT_EQ(booked[0].text("UserName"), UserInfo::userName());
    EXPECT_EQ(booked[1].num("Dauer"), 40 * 60);
    EXPECT_EQ(booked[2].text("AppName"), "Dritter");
    // Nothing is booked twice.
    EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), 0);
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(BookingTest, TheQueueHoldsADayAndSaysWhatFallsOut)
{
    BookingQueue queue;
    ZeitRow hour;
    hour.appName = "Stunde";
    hour.projektId = project;
    hour.dauer = 60 * 60 * 60;
    for (int i = 0; i < 25; ++i) {
        hour.moment = QStringLiteral("2026-12-17 %1:00:00").arg(i % 24, 2, 10, QLatin1Char('0'));
        queue.push(hour);
    }
    EXPECT_EQ(queue.size(), 24);
    EXPECT_EQ(queue.slices().front().moment, "2026-12-17 01:00:00");
    EXPECT_TRUE(seams.log->contains("2026-12-17 00:00:00"));

    BookingQueue many;
    ZeitRow second = hour;
    second.dauer = 60;
    for (qsizetype i = 0; i < BookingQueue::MaxSlices + 3; ++i)
        many.push(second);
    EXPECT_EQ(many.size(), BookingQueue::MaxSlices);
}

// A full disk: the recovery file is not replaced by an empty one, the slices stay queued and the log says
// they are not kept; with room again they are written after the ones the file held.
TEST_F(BookingTest, ARecoveryFileThatDoesNotFitKeepsTheOldFileAndTheQueue)
{
    FullFolder full;
    if (!full.ready())
        GTEST_SKIP() << full.reason().toStdString();
    ZeitRow earlier;
    earlier.appName = "Vorher";
    earlier.projektId = project;
    earlier.moment = "2026-12-17 08:00:00";
    earlier.dauer = 600;
    const QByteArray old = BookingQueue::serialize({earlier});
    ASSERT_TRUE(full.putBeforeFilling("kalupter.recovery", old));
    const QString recovery = full.path() + "/kalupter.recovery";

    BookingQueue queue;
    ZeitRow now = earlier;
    now.appName = "Jetzt";
    now.moment = "2026-12-17 09:00:00";
    queue.push(now);
    EXPECT_FALSE(queue.saveTo(recovery));
    EXPECT_EQ(queue.size(), 1);
    EXPECT_TRUE(seams.log->contains("could not be kept"));
    EXPECT_FALSE(seams.log->contains("are kept in"));
    QFile file(recovery);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    file.close();

    full.makeRoom();
    ASSERT_TRUE(queue.saveTo(recovery));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), 2);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 2);
    EXPECT_EQ(booked[0].text("AppName"), "Vorher");
    EXPECT_EQ(booked[1].text("AppName"), "Jetzt");
}

TEST_F(BookingTest, ARecoveryFileThatIsNotOursIsNeverBookedNorDeleted)
{
    ZeitRow good;
    good.appName = "Gut";
    good.projektId = project;
    good.moment = "2026-12-17 08:00:00";
    good.dauer = 600;
    const QByteArray valid = BookingQueue::serialize({good});
    const QString recovery = BookingQueue::recoveryPathFor(db().path());
    struct Case {
        const char* name;
        QByteArray content;
        int booked;
        bool movedAside;
    };
    QByteArray badEntries = valid;
    badEntries.replace("]}",
                       R"(,{"AppName":"x"},17,{"AppName":"Weg","AppCreator":"","AppBundleID":"",)"
                       R"("Stundenlohn":0,"Ignore":false,"ProjektID":"1; DROP TABLE Zeit","Moment":)"
                       R"("2026-12-17 08:00:00","SortDate":0,"Document":"","UserName":"","Pause":false,)"
                       R"("ProfilID":"","Profil":"","Dauer":-5,"Lohn":0}]})");
    const Case cases[] = {
        {"not JSON", "\x00\xff garbage", 0, true},
        {"another JSON", R"({"slices":[]})", 0, true},
        {"a newer version", R"({"kalupter-recovery":2,"slices":[]})", 0, true},
        {"entries without a slice beside a good one", badEntries, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM Zeit");
        QFile::remove(recovery + ".damaged");
        QFile f(recovery);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), c.booked);
        EXPECT_EQ(rows().size(), c.booked);
        EXPECT_EQ(QFileInfo::exists(recovery + ".damaged"), c.movedAside);
        if (c.movedAside) {
            QFile aside(recovery + ".damaged");
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.content);
        }
        EXPECT_FALSE(QFileInfo::exists(recovery));
    }
    EXPECT_TRUE(db().execute("SELECT count(*) FROM Zeit"));

    // Special files in its place are left alone and never waited on.
    const QString fifo = recovery;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(BookingQueue::bookRecovered(db(), recovery), 0);
    EXPECT_TRUE(QFileInfo(recovery).exists());
    EXPECT_FALSE(QFileInfo(recovery).isFile());
    BookingQueue queue;
    queue.push(good);
    EXPECT_FALSE(queue.saveTo(recovery));
    EXPECT_TRUE(seams.log->contains("could not be kept"));
    EXPECT_EQ(queue.size(), 1) << "the slice stays queued";
    QFile::remove(fifo);
}

TEST_F(BookingTest, AFailedRateLookupBooksAtRateZeroAndSaysSo)
{
    addProgram(baseProfile, "org.example.Editor", "", "", 6000);
    booking.update(false);
    advance(60);
    exec("ALTER TABLE Programm RENAME TO ProgrammWeg");
    booking.update(true);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0].num("Stundenlohn"), 0);
    EXPECT_EQ(booked[0].num("Lohn"), 0);
    EXPECT_EQ(booked[0].num("Dauer"), 60 * 60);
    EXPECT_TRUE(seams.log->contains("rate 0"));
}

TEST_F(BookingTest, SavefileBooksOnceAndTheNextUpdateStartsAFreshSlice)
{
    booking.update(false);
    advance(40);
    booking.savefile();
    EXPECT_EQ(rows().size(), 1);
    EXPECT_FALSE(booking.openSlice().has_value());
    EXPECT_EQ(booking.lastname, "");
    EXPECT_EQ(booking.GesammelteZeit, 0);

    booking.savefile(); // nothing open: nothing more is booked
    EXPECT_EQ(rows().size(), 1);

    advance(1);
    booking.update(false);
    ASSERT_TRUE(booking.openSlice().has_value());
    EXPECT_EQ(booking.openSlice()->moment, "2026-12-17 09:30:41");
    advance(5);
    EXPECT_EQ(booking.displayedTicks(), 5 * 60);
}

TEST_F(BookingTest, ASliceOpenedDuringABreakIsAPauseRowAndEarnsNothing)
{
    addProgram(baseProfile, "org.example.Editor", "", "", 6000);
    booking.update(false);
    advance(60);
    booking.pauseSwitch = true;
    booking.update(true);
    EXPECT_EQ(booking.zeitText(), "Pause");
    advance(60);
    booking.pauseSwitch = false;
    booking.update(true);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 2);
    // The slice open when the break began keeps the flag it opened with.
    EXPECT_EQ(booked[0].num("Pause"), 0);
    EXPECT_EQ(booked[0].num("Lohn"), 100);
    EXPECT_EQ(booked[1].num("Pause"), 1);
    EXPECT_EQ(booked[1].num("Lohn"), 0);
    EXPECT_EQ(booked[1].num("Stundenlohn"), 0);
    EXPECT_FALSE(booking.openSlice()->pause);
}

// A slice that waits beside slices an earlier run left in the recovery file joins them there; once it is
// booked the file holds the earlier ones again, for the next start.
TEST_F(BookingTest, WaitingSlicesJoinAnEarlierRecoveryFileAndLeaveItWhenBooked)
{
    leaveInRecoveryFile("Vorlauf", "2026-12-16 17:00:00");

    booking.update(false);
    advance(10);
    exec("PRAGMA query_only = ON");
    booking.update(true);
    std::deque<ZeitRow> waiting = recovered(db().path());
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].appName, "Vorlauf");
    EXPECT_EQ(waiting[1].dauer, 10 * 60);

    exec("PRAGMA query_only = OFF");
    advance(5);
    booking.update(true);
    EXPECT_EQ(rows().size(), 2);
    waiting = recovered(db().path());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].appName, "Vorlauf");

    // At quit nothing is added twice.
    booking.keepUnbooked();
    EXPECT_EQ(recovered(db().path()).size(), 1u);
}

// Another program holds the database (a BEGIN EXCLUSIVE left open): the booking does not wait for it the
// connection's whole timeout at every switch; the slice waits, priced as it opened, and is booked once the
// lock is gone, with one notice and one log line each way however often the applications switch meanwhile.
TEST_F(BookingTest, ADatabaseHeldByAnotherProgramQueuesTheSliceAtOnceAndBooksItWhenFree)
{
    addProgram(baseProfile, "org.example.Editor", "", "Texteditor", 6000);
    booking.update(false);
    advance(60);
    seams.log->lines.clear();

    Database other;
    ASSERT_TRUE(other.connect(db().path()));
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE")) << other.errorMessage().toStdString();
    front->show("Rechner", "org.example.Calc");
    QElapsedTimer waited;
    waited.start();
    booking.update(false);
    booking.update(false); // the next second: nothing changed, nothing waits
    EXPECT_LT(waited.elapsed(), 2000) << "the GUI thread waited for the lock";
    ASSERT_EQ(booking.unbooked().size(), 1);
    const std::deque<ZeitRow> waiting = recovered(db().path());
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].appName, "Texteditor");
    EXPECT_EQ(waiting[0].dauer, 60 * 60);
    EXPECT_EQ(waiting[0].stundenlohn, 6000);
    EXPECT_EQ(waiting[0].lohn, 100);
    EXPECT_EQ(waiting[0].profilId, baseProfile);
    EXPECT_EQ(waiting[0].profil, "Basisprofil");
    ASSERT_EQ(notices->notices.size(), 1);
    EXPECT_TRUE(notices->notices[0].contains("locked")) << notices->notices[0].toStdString();

    // Still held a while later: tried again without waiting, no second notice.
    advance(10);
    waited.restart();
    booking.update(false);
    EXPECT_LT(waited.elapsed(), 1000);
    EXPECT_EQ(booking.unbooked().size(), 1);
    EXPECT_EQ(notices->notices.size(), 1);

    // Switching on while it is held: each switch waits in the queue, and the log has said it all already.
    for (const char* name : {"Texteditor", "Rechner", "Texteditor"}) {
        front->show(name, name == QStringLiteral("Rechner") ? "org.example.Calc" : "org.example.Editor");
        booking.update(false);
        advance(10);
    }
    EXPECT_EQ(booking.unbooked().size(), 4);
    EXPECT_EQ(seams.log->lines,
              QStringList{"Another program holds the database; time slices wait until it lets go"});

    // The lock is gone: the next try books the slices without an application switch.
    ASSERT_TRUE(other.execute("COMMIT"));
    advance(10);
    booking.update(false);
    EXPECT_TRUE(booking.unbooked().isEmpty());
    EXPECT_EQ(seams.log->lines,
              (QStringList{"Another program holds the database; time slices wait until it lets go",
                           "The database is free again; the 4 time slice(s) that waited for it are booked"}));
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 4);
    EXPECT_EQ(booked[0].text("AppName"), "Texteditor");
    EXPECT_EQ(booked[0].num("Lohn"), 100);
    EXPECT_FALSE(QFileInfo::exists(BookingQueue::recoveryPathFor(db().path())));
    ASSERT_EQ(notices->notices.size(), 2);
    EXPECT_TRUE(notices->notices[1].startsWith("Die Zeiten werden wieder gespeichert"));
}

} // namespace
