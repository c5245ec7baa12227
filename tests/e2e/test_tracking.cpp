// Tracking in the whole program on a private X display: a project opened from its .klp argument, xterm
// windows of two classes brought to the front in turn, the rows booked until SIGTERM; a short idle time
// that turns a stretch without input into pause rows and the next input back into paid ones; a disk that
// runs full for a while; a database another program holds, while tracking and across the start; and a FIFO in place of the preference file.
#include "core/pref.h"
#include "core/schema.h"
#include "framework/database.h"
#include "notificationserver.h"
#include "xsession.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString artifactPath(const QString& name)
{
    return QDir::tempPath() + "/kalupter-e2e-" + name;
}

struct Row {
    QString appName;
    QString bundleId;
    qint64 dauer = 0;
    qint64 lohn = 0;
    qint64 rate = 0;
    bool pause = false;
    QString moment;
};

class TrackingE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
        prepareDatabase();
        klp = writeKlp();
    }
    QString data() const { return dir.path() + "/data"; }
    QString config() const { return dir.path() + "/config"; }
    QString databasePath() const { return data() + "/kalupter/kalupter.db"; }

    // The program's own schema with the base profile, one project on it and an hourly rate of 60.00 for
    // the application of the class "Alpha" (its bundle identifier is its class: no desktop files here).
    void prepareDatabase()
    {
        ASSERT_TRUE(QDir().mkpath(data() + "/kalupter"));
        QFile::setPermissions(data() + "/kalupter", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Database db;
        ASSERT_TRUE(db.createDatabaseFile(databasePath())) << db.errorMessage().toStdString();
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db.execute(sql)) << db.errorMessage().toStdString();
        ASSERT_TRUE(db.execute("INSERT INTO Profil (Name, Deleted) VALUES ('Basisprofil', 0)"));
        ASSERT_TRUE(
            db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                       "ImProjektWechsler, ProfilID) VALUES ('Testprojekt', '', '', 0, 0, 0, 1, 1)"));
        ASSERT_TRUE(
            db.execute("INSERT INTO Projekt (Name, Path, Kunde, Budget, BudgetVerbraucht, Abgeschlossen, "
                       "ImProjektWechsler, ProfilID) VALUES ('Zweitprojekt', '', '', 0, 0, 0, 1, 1)"));
        ASSERT_TRUE(db.execute("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, "
                               "ProfilID) VALUES (0, 'Alpha', 'Alpha', '', 6000, 1)"));
    }
    QString writeKlp()
    {
        const QString folder = dir.path() + "/Projekte/Testprojekt";
        QDir().mkpath(folder);
        QFile f(folder + "/Testprojekt.klp");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Testprojekt\n1\n");
        return f.fileName();
    }
    void writePreferences(qint32 savertime, bool recordTitle = false)
    {
        QDir().mkpath(config());
        pref p;
        p.savertime = savertime;
        p.RecordTitle = recordTitle;
        QFile f(config() + "/" + pref::fileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(p.recordBytes());
    }
    // An xterm whose WM_CLASS class is the given one; returns its window id.
    QString startXterm(const QString& cls, const QString& title) { return x.startXterm(cls, title); }
    void activate(const QString& window) { x.run("xdotool", {"windowactivate", "--sync", window}); }
    // Starts the program on the project's .klp file and waits until the project window names the project.
    void startWithProject(ProgramRun& program)
    {
        program.start({klp});
        ASSERT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 20000).isEmpty())
            << "the project did not open from its .klp argument";
    }
    QStringList documents()
    {
        QStringList result;
        Database db;
        if (!db.connect(databasePath()))
            return result;
        auto rs = db.select("SELECT Document FROM Zeit WHERE ProjektID = 1 ORDER BY ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            result.append(rs->text(0));
        return result;
    }
    QList<Row> rows()
    {
        QList<Row> result;
        Database db;
        if (!db.connect(databasePath()))
            return result;
        auto rs = db.select("SELECT AppName, AppBundleID, Dauer, Lohn, Stundenlohn, Pause, Date FROM Zeit "
                            "WHERE ProjektID = 1 ORDER BY ROWID");
        for (; rs && !rs->eof(); rs->moveNext())
            result.append({rs->text(0), rs->text(1), rs->int64(2), rs->int64(3), rs->int64(4), rs->boolean(5),
                           rs->text(6)});
        return result;
    }
    static void wait(int ms) { QThread::msleep(ms); }
    // The sqlite3 shell in an open exclusive transaction, as a user or a backup leaves it; "COMMIT;" on its
    // input lets go.
    void holdDatabase(QProcess& shell)
    {
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("sqlite3", {databasePath()});
        ASSERT_TRUE(shell.waitForStarted(5000)) << "no sqlite3 shell";
        shell.write(".timeout 5000\nBEGIN EXCLUSIVE;\n.print held\n");
        ASSERT_TRUE(pollUntil(
            [&] {
                shell.waitForReadyRead(100);
                return shell.peek(1 << 16).contains("held");
            },
            10000))
            << "the shell did not take the lock: " << shell.readAll().toStdString();
        ASSERT_FALSE(shell.readAll().contains("Error")) << "the shell did not take the lock";
    }
    static void letGo(QProcess& shell)
    {
        shell.write("COMMIT;\n.quit\n");
        shell.closeWriteChannel();
        EXPECT_TRUE(shell.waitForFinished(5000));
    }

    XSession x;
    QTemporaryDir dir;
    QString klp;
};

TEST_F(TrackingE2E, ApplicationsInFrontAreBookedWithDurationsAndPricesUntilSigterm)
{
    const QString alpha = startXterm("Alpha", "alpha-eins");
    const QString beta = startXterm("Beta", "beta-eins");
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());

    ProgramRun program(x, dir.path());
    startWithProject(program);
    ASSERT_FALSE(x.waitForWindow("^Projektwechsler$", 5000).isEmpty()) << "the switcher did not show";

    QElapsedTimer clock;
    activate(alpha);
    clock.start();
    wait(3500);
    x.run("xdotool", {"set_window", "--name", "alpha-zwei", alpha});
    wait(500);
    x.screenshot(artifactPath("palette-switcher.png"));
    const qint64 alphaMs = clock.restart();
    activate(beta);
    wait(3000);
    const qint64 betaMs = clock.restart();
    activate(alpha);
    wait(2000);
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QList<Row> booked = rows();
    ASSERT_FALSE(booked.isEmpty());
    qint64 alphaTicks = 0;
    qint64 betaTicks = 0;
    QStringList names;
    for (const Row& r : booked) {
        SCOPED_TRACE(r.appName.toStdString());
        names << r.appName;
        EXPECT_FALSE(r.pause);
        EXPECT_GE(r.dauer, 0);
        EXPECT_LE(r.dauer, 600 * 60);
        EXPECT_TRUE(r.moment.contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
        if (r.appName == "Alpha") {
            alphaTicks += r.dauer;
            EXPECT_EQ(r.rate, 6000);
            // One cent per 36 ticks at 60.00 an hour, the fraction dropped.
            EXPECT_EQ(r.lohn, r.dauer * 6000 / 216000);
        } else if (r.appName == "Beta") {
            betaTicks += r.dauer;
            EXPECT_EQ(r.bundleId, "Beta");
            EXPECT_EQ(r.lohn, 0);
        }
    }
    EXPECT_TRUE(names.contains("Alpha")) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains("Beta")) << names.join(',').toStdString();
    // Sampled once a second: each stretch is off by at most about two seconds.
    EXPECT_NEAR(betaTicks, betaMs * 60 / 1000, 2 * 60);
    EXPECT_NEAR(alphaTicks, (alphaMs + 2000) * 60 / 1000, 4 * 60);
    // The stretch that ran when SIGTERM came was booked too.
    EXPECT_EQ(booked.last().appName, "Alpha");
}

// With the preference on, each entry records the title of the window in front, read through the
// accessibility library; with it off, none.
TEST_F(TrackingE2E, WindowTitlesAreRecordedOnlyWhenThePreferenceIsOn)
{
    const QString alpha = startXterm("Alpha", "alpha-titel");
    const QString beta = startXterm("Beta", "beta-titel");
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());
    // xterm writes its own title in the C locale's character set; xdotool writes UTF-8.
    x.run("xdotool", {"set_window", "--name", QString::fromUtf8("beta – Straße"), beta});
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        writePreferences(300, on);
        {
            Database db;
            ASSERT_TRUE(db.connect(databasePath()));
            ASSERT_TRUE(db.execute("DELETE FROM Zeit"));
        }
        ProgramRun program(x, dir.path());
        startWithProject(program);
        activate(alpha);
        wait(2500);
        activate(beta);
        wait(2500);
        program.terminate();
        ASSERT_TRUE(program.waitForExit(15000));
        const QStringList booked = documents();
        ASSERT_FALSE(booked.isEmpty());
        if (on) {
            EXPECT_TRUE(booked.contains("alpha-titel")) << booked.join('|').toStdString();
            EXPECT_TRUE(booked.contains(QString::fromUtf8("beta – Straße")))
                << booked.join('|').toStdString();
        } else {
            EXPECT_EQ(booked.filter(QRegularExpression(".+")), QStringList())
                << "no title without the preference";
        }
    }
}

TEST_F(TrackingE2E, StretchWithoutInputBecomesAPauseAndTheNextInputEndsIt)
{
    writePreferences(2);
    const QString alpha = startXterm("Alpha", "alpha-pause");
    ASSERT_FALSE(alpha.isEmpty());
    ProgramRun program(x, dir.path());
    startWithProject(program);

    activate(alpha);
    x.run("xdotool", {"mousemove", "600", "700"});
    wait(1000);
    // No input from here: the break begins about two seconds after the last move.
    const QString overlay = x.waitForWindow("^Pause$", 8000);
    EXPECT_FALSE(overlay.isEmpty()) << "no break overlay";
    wait(300);
    const QString shot = artifactPath("overlay.png");
    x.screenshot(shot);
    // Both lines of text: "Pause" in 224/0/122 and the project name in 129/126/128, drawn by the text
    // plug-in.
    const QImage screen(shot);
    EXPECT_GT(countPixels(screen, qRgb(224, 0, 122)), 30) << "no \"Pause\" on the overlay";
    EXPECT_GT(countPixels(screen, qRgb(129, 126, 128)), 30) << "no project name on the overlay";
    wait(1500);
    // Input ends the break; moving on keeps the next stretch from becoming one.
    for (int i = 0; i < 8; ++i) {
        x.run("xdotool", {"mousemove", QString::number(600 + 5 * (i % 2)), "700"});
        wait(600);
    }
    EXPECT_FALSE(x.windowVisible("^Pause$")) << "the overlay should be gone 3 s after the break";
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QList<Row> booked = rows();
    qsizetype firstPause = -1;
    for (qsizetype i = 0; i < booked.size(); ++i) {
        if (booked[i].pause) {
            firstPause = i;
            break;
        }
    }
    ASSERT_GE(firstPause, 0) << "no pause row";
    for (qsizetype i = firstPause; i < booked.size() && booked[i].pause; ++i) {
        EXPECT_EQ(booked[i].lohn, 0);
        EXPECT_EQ(booked[i].rate, 0);
    }
    qint64 paidAfter = 0;
    for (qsizetype i = firstPause + 1; i < booked.size(); ++i) {
        if (!booked[i].pause && booked[i].appName == "Alpha")
            paidAfter += booked[i].lohn;
    }
    EXPECT_GT(paidAfter, 0) << "no paid time after the break";
}

// A small file system of its own for the database folder, so that it can run full; gone with the guard.
class SmallDisk {
public:
    bool mount(const QString& folder, QString* reason)
    {
        folder_ = folder;
        QProcess p;
        p.start("mount", {"-t", "tmpfs", "-o", "size=2m,mode=0700", "tmpfs", folder});
        p.waitForFinished(10000);
        if (p.exitCode() != 0) {
            *reason =
                "cannot mount a tmpfs (needs root): " + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        mounted_ = true;
        return true;
    }
    // Writes a filler file until the file system refuses more.
    void fill()
    {
        QFile filler(folder_ + "/filler");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void makeRoom() { QFile::remove(folder_ + "/filler"); }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute("umount", {"-l", folder_});
    }

private:
    QString folder_;
    bool mounted_ = false;
};

// The rows of one project, checked as one stretch of time: no gap between them and none counted twice,
// from `from` to `to` within two seconds.
void expectRowsCover(const QList<Row>& booked, const QDateTime& from, const QDateTime& to)
{
    ASSERT_FALSE(booked.isEmpty());
    const QString format = "yyyy-MM-dd HH:mm:ss";
    QDateTime end;
    qint64 ticks = 0;
    for (const Row& r : booked) {
        const QDateTime start = QDateTime::fromString(r.moment, format);
        ASSERT_TRUE(start.isValid()) << r.moment.toStdString();
        if (end.isValid()) {
            // Start moments are whole seconds; durations are ticks.
            EXPECT_LE(std::abs(end.msecsTo(start)), 2000)
                << "a gap or an overlap before " << r.moment.toStdString();
        }
        end = start.addMSecs(r.dauer * 1000 / 60);
        ticks += r.dauer;
    }
    EXPECT_LE(QDateTime::fromString(booked.first().moment, format), from.addSecs(1));
    EXPECT_GE(end, to.addSecs(-2)) << "the rows end before the quit";
    // A slice booked twice adds its time twice, and time lost between two slices is missing from the sum;
    // whole-second start moments leave less than a second either way.
    const qint64 firstToLast = QDateTime::fromString(booked.first().moment, format).msecsTo(end);
    EXPECT_NEAR(ticks * 1000 / 60, firstToLast, 1500) << booked.size() << " rows";
}

TEST_F(TrackingE2E, TimeOfADiskThatRunsFullIsKeptAndBookedWithOneNoticeEachWay)
{
    // The prepared database moves onto the small disk.
    QByteArray database;
    {
        QFile f(databasePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        database = f.readAll();
    }
    QFile::remove(databasePath());
    SmallDisk disk;
    QString reason;
    if (!disk.mount(data() + "/kalupter", &reason))
        GTEST_SKIP() << reason.toStdString();
    {
        QFile f(databasePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(database), database.size());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    NotificationServer notices;
    ASSERT_TRUE(notices.start(&reason)) << reason.toStdString();

    const QString alpha = startXterm("Alpha", "alpha-voll");
    const QString beta = startXterm("Beta", "beta-voll");
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());
    ProgramRun program(x, dir.path());
    program.environment().insert("DBUS_SESSION_BUS_ADDRESS", notices.address());
    startWithProject(program);

    const QDateTime runStart = QDateTime::currentDateTime();
    const auto takeTurns = [&](int ms) {
        QElapsedTimer turn;
        turn.start();
        bool front = false;
        while (turn.elapsed() < ms) {
            activate(front ? alpha : beta);
            front = !front;
            wait(1300);
        }
    };
    activate(alpha);
    wait(2000);
    disk.fill();
    takeTurns(10000);
    disk.makeRoom();
    takeTurns(4000);
    x.screenshot(artifactPath("full-disk.png"));
    const QDateTime runEnd = QDateTime::currentDateTime();
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(databasePath() + ".recovery")) << "everything was booked before the quit";

    Database db;
    ASSERT_TRUE(db.connect(databasePath()));
    auto check = db.select("PRAGMA integrity_check");
    ASSERT_TRUE(check && !check->eof());
    EXPECT_EQ(check->text(0), "ok");

    const QList<Row> booked = rows();
    ASSERT_GE(booked.size(), 8);
    // From before the disk ran full to the quit.
    expectRowsCover(booked, runStart, runEnd);

    const QStringList bodies = notices.bodies();
    ASSERT_EQ(bodies.size(), 2) << bodies.join('|').toStdString();
    EXPECT_TRUE(bodies[0].startsWith("Die Zeiten können nicht gespeichert werden"))
        << bodies[0].toStdString();
    EXPECT_TRUE(bodies[1].startsWith("Die Zeiten werden wieder gespeichert")) << bodies[1].toStdString();
}

// Another program holds the database for a while (the sqlite3 shell in an open exclusive transaction):
// the program goes on, keeps the slices and books them once the lock is gone.
TEST_F(TrackingE2E, TimeWhileAnotherProgramHoldsTheDatabaseIsBookedOnceItLetsGo)
{
    QString reason;
    NotificationServer notices;
    ASSERT_TRUE(notices.start(&reason)) << reason.toStdString();
    const QString alpha = startXterm("Alpha", "alpha-gesperrt");
    const QString beta = startXterm("Beta", "beta-gesperrt");
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());
    ProgramRun program(x, dir.path());
    program.environment().insert("DBUS_SESSION_BUS_ADDRESS", notices.address());
    startWithProject(program);

    const QDateTime runStart = QDateTime::currentDateTime();
    activate(alpha);
    wait(2000);

    QProcess shell;
    ASSERT_NO_FATAL_FAILURE(holdDatabase(shell));

    QElapsedTimer locked;
    locked.start();
    const QDateTime lockStart = QDateTime::currentDateTime();
    bool front = false;
    // A second start hands its document over while the database is held: the document waits for the lock
    // to go, and the program samples on meanwhile, so each switch after the hand-over starts a row.
    ProgramRun second(x, dir.path());
    QList<QDateTime> switchesAfter;
    bool handedOver = false;
    while (locked.elapsed() < 12000) {
        if (!handedOver && locked.elapsed() >= 4000) {
            second.start({klp});
            handedOver = true;
            wait(500);
        }
        front = !front;
        activate(front ? beta : alpha);
        if (handedOver)
            switchesAfter.append(QDateTime::currentDateTime());
        wait(1300);
    }
    const QDateTime lockEnd = QDateTime::currentDateTime();
    EXPECT_TRUE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 100).isEmpty())
        << "the handed-over project came forward while the database was held";
    x.screenshot(artifactPath("locked-database.png"));

    letGo(shell);
    ASSERT_TRUE(second.waitForExit(9000)) << "the second start did not end by itself";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 5000).isEmpty())
        << "the handed-over project did not come forward";
    // The waiting slices are tried again within a few seconds, without waiting for the next switch.
    EXPECT_TRUE(pollUntil([&] { return notices.bodies().size() >= 3; }, 10000))
        << notices.bodies().join('|').toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(databasePath() + ".recovery")) << "everything was booked before the quit";

    const QList<Row> booked = rows();
    // Up to the hand-over: the project window it brings forward is time that is not booked.
    expectRowsCover(booked, runStart, lockEnd);
    // Each switch while the database was held is a row of its own: the program kept sampling.
    const auto during = std::count_if(booked.begin(), booked.end(), [&](const Row& r) {
        const QDateTime start = QDateTime::fromString(r.moment, "yyyy-MM-dd HH:mm:ss");
        return start >= lockStart.addSecs(-1) && start <= lockEnd;
    });
    EXPECT_GE(during, 7) << booked.size() << " rows";
    // Also right after the hand-over: a row starts at each switch (whole seconds, sampled once a second).
    ASSERT_GE(switchesAfter.size(), 5);
    for (const QDateTime& at : switchesAfter) {
        const bool started = std::any_of(booked.begin(), booked.end(), [&](const Row& r) {
            const QDateTime start = QDateTime::fromString(r.moment, "yyyy-MM-dd HH:mm:ss");
            return start >= at.addMSecs(-1000) && start <= at.addMSecs(2500);
        });
        EXPECT_TRUE(started) << "no row starts at the switch of "
                             << at.toString("HH:mm:ss.zzz").toStdString();
    }

    // One notice each way for the bookings, and one for the document that waits.
    const QStringList bodies = notices.bodies();
    ASSERT_EQ(bodies.size(), 3) << bodies.join('|').toStdString();
    EXPECT_TRUE(bodies[0].startsWith("Die Zeiten können nicht gespeichert werden"))
        << bodies[0].toStdString();
    EXPECT_TRUE(bodies[1].startsWith("Die Datenbank ist gerade von einem anderen Programm belegt"))
        << bodies[1].toStdString();
    EXPECT_TRUE(bodies[2].startsWith("Die Zeiten werden wieder gespeichert")) << bodies[2].toStdString();
}

// A start while another program holds the database: the start waits for it with the start window up, says
// why once, and comes up by itself when the lock goes; the next switch is booked.
TEST_F(TrackingE2E, AStartWhileAnotherProgramHoldsTheDatabaseWaitsAndThenTracks)
{
    QString reason;
    NotificationServer notices;
    ASSERT_TRUE(notices.start(&reason)) << reason.toStdString();
    const QString alpha = startXterm("Alpha", "alpha-start");
    const QString beta = startXterm("Beta", "beta-start");
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(beta.isEmpty());
    activate(beta);

    QProcess shell;
    ASSERT_NO_FATAL_FAILURE(holdDatabase(shell));
    ProgramRun program(x, dir.path());
    program.environment().insert("DBUS_SESSION_BUS_ADDRESS", notices.address());
    program.start({klp});
    EXPECT_FALSE(x.waitForWindow("^Startfenster$", 10000).isEmpty()) << "the start window did not show";
    wait(6000);
    x.screenshot(artifactPath("start-locked-database.png"));
    EXPECT_TRUE(x.windowVisible("^Startfenster$")) << "nothing of the program shows while the start waits";
    EXPECT_TRUE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 100).isEmpty())
        << "the project opened while the database was held";
    EXPECT_TRUE(x.waitForWindow("^Kalupter$", 100).isEmpty()) << "a box came up while the database was held";
    EXPECT_EQ(program.process().state(), QProcess::Running) << "the start gave up";
    EXPECT_EQ(notices.bodies(),
              QStringList({"Die Datenbank ist gerade von einem anderen Programm belegt. Kalupter startet, sobald "
                           "sie wieder frei ist."}));

    letGo(shell);
    const QDateTime lockEnd = QDateTime::currentDateTime();
    ASSERT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 20000).isEmpty())
        << "the project did not open once the database was free";
    activate(alpha);
    const QDateTime switched = QDateTime::currentDateTime();
    wait(3000);
    activate(beta);
    wait(1500);
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QList<Row> booked = rows();
    const bool alphaBooked = std::any_of(booked.begin(), booked.end(), [&](const Row& r) {
        const QDateTime start = QDateTime::fromString(r.moment, "yyyy-MM-dd HH:mm:ss");
        return r.appName == "Alpha" && start >= lockEnd.addSecs(-1) && start <= switched.addSecs(3) &&
               r.dauer >= 60;
    });
    EXPECT_TRUE(alphaBooked) << booked.size() << " rows";
    EXPECT_EQ(notices.bodies().size(), 1) << notices.bodies().join('|').toStdString();
}

TEST_F(TrackingE2E, AFifoInPlaceOfThePreferenceFileDoesNotHoldUpTheStart)
{
    ASSERT_TRUE(QDir().mkpath(config()));
    const QString fifo = config() + "/" + pref::fileName();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ProgramRun program(x, dir.path());
    program.start({klp});
    EXPECT_FALSE(x.waitForWindow("^Testprojekt \\(Basisprofil\\)$", 15000).isEmpty())
        << "the start stopped at the preference file";
    x.screenshot(artifactPath("fifo-preferences.png"));
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

} // namespace
