// The booking engine over a real database file: when slices open and close, what a booked row holds, the
// change rules, pricing, the failure paths and savefile.
#include "core/util.h"
#include "platform/userinfo.h"
#include "tracking/booking.h"
#include "trackingfixture.h"

namespace {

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
    Booking booking;
    QString document;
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

TEST_F(BookingTest, AFailedInsertLosesExactlyThatSlice)
{
    booking.update(false);
    advance(10);
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Zeit BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    booking.update(true);
    EXPECT_TRUE(seams.log->contains("disk says no"));
    EXPECT_TRUE(rows().isEmpty());
    // The shown time has taken the lost slice; the next one is booked as usual.
    EXPECT_EQ(booking.GesammelteZeit, 10 * 60);
    exec("DROP TRIGGER refuse");
    advance(20);
    booking.update(true);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0].num("Dauer"), 20 * 60);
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

} // namespace
