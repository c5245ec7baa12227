// The open slice kept ready for a crash: what the booking side keeps while a slice runs, and how a crash
// record's slice is booked once, up to the fault, into the database or else the recovery file.
#include "core/dbutil.h"
#include "tracking/booking.h"
#include "tracking/bookingqueue.h"
#include "tracking/openslicerecord.h"
#include "trackingfixture.h"
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 kSecond = 1000000000;

class OpenSliceTest : public TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        addProgram(baseProfile, "org.example.Editor", "", "Texteditor", 6000);
        booking.sampler = [this] {
            FrontSample s = Booking::sampleFront();
            s.document = document;
            return s;
        };
    }
    void TearDown() override
    {
        OpenSliceRecord::clear();
        TrackingFixture::TearDown();
    }
    // What the fault hand-off would copy now.
    QByteArray kept() const
    {
        static char buffer[32 * 1024];
        return QByteArray(buffer, qsizetype(OpenSliceRecord::copy(buffer, sizeof buffer)));
    }
    // A crash record as the hand-off writes it, the fault coming `seconds` after the slice opened.
    QByteArray recordOf(const QByteArray& slice, double seconds) const
    {
        qint64 openedAt = 0;
        for (const QByteArray& line : slice.split('\n'))
            if (line.startsWith("SliceOpenedAt: "))
                openedAt = line.mid(15).toLongLong();
        return "Kind: signal\nSignal: 11\nCode: n/a\nAddress: n/a\nPid: 4242\n" + slice +
               OpenSliceRecord::kFaultAtKey + ": " +
               QByteArray::number(openedAt + qint64(seconds * kSecond)) +
               "\nBacktrace:\nframe one\nframe two\n";
    }
    QString writeRecord(const QByteArray& text) const
    {
        const QString path = home.path() + "/20261217-093000-4242.crash";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    QByteArray readRecord(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Booking booking;
    QString document;
};

TEST_F(OpenSliceTest, TheRunningSliceIsKeptReadyAndClosedAtTheFault)
{
    EXPECT_TRUE(kept().isEmpty()) << "no slice yet";
    document = "Brief an\nden Kunden: 100% fertig";
    booking.update(false);
    const QByteArray slice = kept();
    ASSERT_FALSE(slice.isEmpty());

    const auto closed = OpenSliceRecord::fromRecord(recordOf(slice, 12.5));
    ASSERT_TRUE(closed.has_value());
    const ZeitRow& row = closed->row;
    EXPECT_EQ(closed->databasePath, db().path());
    EXPECT_FALSE(closed->booked);
    EXPECT_EQ(row.appName, "Texteditor");
    EXPECT_EQ(row.appBundleId, "org.example.Editor");
    EXPECT_EQ(row.projektId, project);
    EXPECT_EQ(row.profilId, baseProfile);
    EXPECT_EQ(row.profil, "Basisprofil");
    EXPECT_EQ(row.document, document) << "line ends and signs survive the record's one line per field";
    EXPECT_EQ(row.moment, "2026-12-17 09:30:00");
    EXPECT_EQ(row.sortDate, booking.openSlice()->sortDate);
    EXPECT_EQ(row.dauer, 750);
    EXPECT_EQ(row.stundenlohn, 6000);
    EXPECT_EQ(row.lohn, DBUtil::PayForTicks(750, 6000));

    // Every change of the slice is kept: another application, then a break (the slice earns nothing).
    advance(5);
    front->show("Rechner", "org.example.Calc");
    booking.update(false);
    EXPECT_EQ(OpenSliceRecord::fromRecord(recordOf(kept(), 1))->row.appName, "Rechner");
    booking.pauseMouse = true;
    booking.update(true);
    const auto paused = OpenSliceRecord::fromRecord(recordOf(kept(), 60));
    ASSERT_TRUE(paused.has_value());
    EXPECT_TRUE(paused->row.pause);
    EXPECT_EQ(paused->row.lohn, 0);

    // Booked and forgotten: nothing is left for a crash to book again.
    booking.savefile();
    EXPECT_TRUE(kept().isEmpty());
}

TEST_F(OpenSliceTest, ACrashRecordsSliceIsBookedOnceUpToTheFault)
{
    booking.update(false);
    const QString record = writeRecord(recordOf(kept(), 10));
    const int framesBefore = readRecord(record).count("frame ");

    EXPECT_TRUE(OpenSliceRecord::bookFromRecord(record));
    auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0].text("AppName"), "Texteditor");
    EXPECT_EQ(booked[0].num("Dauer"), 600);
    EXPECT_EQ(booked[0].num("Lohn"), DBUtil::PayForTicks(600, 6000));
    EXPECT_EQ(booked[0].text("Date"), "2026-12-17 09:30:00");
    EXPECT_TRUE(seams.log->contains("The time slice running at the crash was booked"));
    // The mark sits among the fields; the frames stay frames.
    const QByteArray marked = readRecord(record);
    EXPECT_TRUE(marked.contains("\nSliceBooked: database\nBacktrace:\n")) << marked.toStdString();
    EXPECT_EQ(marked.count("frame "), framesBefore);

    // The record read a second time (shown again, a second reporter) books nothing more.
    EXPECT_FALSE(OpenSliceRecord::bookFromRecord(record));
    EXPECT_EQ(rows().size(), 1);

    // A reporter that ended between booking and marking: the row is found in the database.
    const QString unmarked = writeRecord(recordOf(kept(), 10));
    EXPECT_TRUE(OpenSliceRecord::bookFromRecord(unmarked));
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(OpenSliceTest, ASliceTheDatabaseRefusesGoesToTheRecoveryFileForTheNextStart)
{
    booking.update(false);
    const QString record = writeRecord(recordOf(kept(), 30));
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Zeit BEGIN SELECT RAISE(ABORT, 'disk says no'); END");

    EXPECT_TRUE(OpenSliceRecord::bookFromRecord(record));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(readRecord(record).contains("SliceBooked: recovery"));
    EXPECT_FALSE(OpenSliceRecord::bookFromRecord(record)) << "not kept twice";

    exec("DROP TRIGGER refuse");
    EXPECT_EQ(BookingQueue::bookRecovered(db(), BookingQueue::recoveryPathFor(db().path())), 1);
    const auto booked = rows();
    ASSERT_EQ(booked.size(), 1);
    EXPECT_EQ(booked[0].num("Dauer"), 30 * 60);
}

TEST_F(OpenSliceTest, RecordsWithoutAUsableSliceBookNothing)
{
    booking.update(false);
    const QByteArray slice = kept();
    QByteArray otherProject = slice;
    otherProject.replace("SliceProjektID: " + project.toUtf8(), "SliceProjektID: 1 OR 1=1");
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"no slice", "Kind: signal\nSignal: 11\nBacktrace:\n"},
        {"no time of the fault", "Kind: signal\n" + slice + "Backtrace:\n"},
        {"a slice among the frames", "Kind: signal\nBacktrace:\n" + slice + "SliceFaultAt: 5\n"},
        {"no row id", recordOf(otherProject, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(OpenSliceRecord::bookFromRecord(writeRecord(c.text)));
    }
    EXPECT_TRUE(rows().isEmpty());
}
} // namespace
