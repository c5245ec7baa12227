/*
 * Tests steer the program from outside: they change what the fakes report, move the fake clock,
 * trigger the code under test and read the result back from the Zeit table. SetUp installs the
 * fakes before it opens the database, then makes a fresh project the current one. The database,
 * the current project and the installed sources are shared state outside the fixture, so TearDown
 * resets them before the next test. A derived fixture that overrides SetUp must call this one
 * first, because helpers such as addProgram need the open database.
 */
#pragma once
// Fakes of the desktop sources and a fixture with a real database file (made by App::CheckDB in a private
// home), one project on the base profile and the seams replaced. Shared by the tracking and widget tests.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/windowregistry.h"
#include "platform/frontprocess.h"
#include "platform/idletime.h"
#include "platform/sessionmonitor.h"
#include "tempdir.h"
#include "statementcounter.h"
#include "testdoubles.h"
#include "tracking/pausenoverlay.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

class FakeFront : public FrontProcessSource {
public:
    FrontProcessInfo frontProcess() override
    {
        ++samples;
        return info;
    }
    QString frontWindowTitle() override { return title; }
    // Leaves the window title alone, so a test can change the application and the document
    // separately.
    void show(const QString& name, const QString& bundleId, const QString& creator = QStringLiteral("????"),
              const QString& type = QStringLiteral("APPL"))
    {
        info.valid = true;
        info.name = name;
        info.bundleId = bundleId;
        info.macCreator = creator;
        info.macType = type;
    }
    FrontProcessInfo info;
    QString title;
    int samples = 0;
};

class FakeIdle : public IdleTimeSource {
public:
    qint64 idleMilliseconds() override { return ms; }
    // Does not follow the fake clock; a test that simulates absence must raise both.
    qint64 ms = 0;
};

class FakeSessionMonitor : public SessionMonitor {
public:
    using SessionMonitor::SessionMonitor;
    bool start() override
    {
        started = true;
        // Set on start, not on construction, so a non-null value shows that a monitor was really
        // started.
        last = this;
        return true;
    }
    void deactivate() { emit sessionDeactivated(); }
    void activate() { emit sessionActivated(); }
    bool started = false;
    static inline FakeSessionMonitor* last = nullptr;
};

// One booked Zeit row, read back by column name.
struct BookedRow {
    QVariantMap v;
    QString text(const char* column) const { return v.value(QLatin1String(column)).toString(); }
    // A missing column, NULL or text that is no number also reads as 0, so an expected 0 does not
    // prove the column was filled.
    qint64 num(const char* column) const { return v.value(QLatin1String(column)).toLongLong(); }
};

class TrackingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeFront>();
        // The plain pointer is taken before the move, since install takes over ownership.
        front = fake.get();
        FrontProcessSource::install(std::move(fake));
        auto idleFake = std::make_unique<FakeIdle>();
        idle = idleFake.get();
        IdleTimeSource::install(std::move(idleFake));
        front->show(QStringLiteral("Texteditor"), QStringLiteral("org.example.Editor"));

        app.pref = std::make_unique<pref>();
        app.CheckDB();
        ASSERT_NE(DBUtil::myDatabase, nullptr) << seams.dialogs->messages.join('|').toStdString();
        baseProfile = QStringLiteral("1");
        ASSERT_EQ(DBUtil::GetProfileName(baseProfile), QStringLiteral("Basisprofil"));
        project = addProject(QStringLiteral("Umbau Rathaus"), baseProfile.toLongLong());
        DBUtil::CurrentProjectID = project;
    }

    void TearDown() override
    {
        // Widgets go first, while the database and the sources they may use still exist.
        for (QWidget* w : WindowRegistry::windows())
            delete w;
        delete PausenOverlay::closeTimer();
        delete PausenOverlay::current();
        // No event loop runs here, so objects handed to deleteLater are destroyed only by this
        // call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DBUtil::myDatabase.reset();
        DBUtil::CurrentProjectID.clear();
        FrontProcessSource::install(nullptr);
        IdleTimeSource::install(nullptr);
        SessionMonitor::setFactory(nullptr);
    }

    Database& db() { return *DBUtil::myDatabase; }
    void exec(const QString& sql, const QVariantList& params = {})
    {
        // A failed assertion leaves only this helper; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(db().execute(sql, params))
            << sql.toStdString() << ": " << db().errorMessage().toStdString();
    }
    QString addProject(const QString& name, const QVariant& profileId)
    {
        db().execute(
            QStringLiteral("INSERT INTO Projekt (Name, ProfilID, ImProjektWechsler) VALUES (?, ?, 1)"),
            {name, profileId});
        return QString::number(db().lastRowId());
    }
    QString addProfile(const QString& name, int deleted = 0)
    {
        db().execute(QStringLiteral("INSERT INTO Profil (Name, Deleted) VALUES (?, ?)"), {name, deleted});
        return QString::number(db().lastRowId());
    }
    void addProgram(const QString& profileId, const QString& bundle, const QString& creator,
                    const QString& name, qint64 rate, int ignore = 0)
    {
        // Name and creator are bound in column order, which differs from the parameter order. The
        // rate is in hundredths per hour: at 6000, 300 seconds earn 500.
        exec(QStringLiteral("INSERT INTO Programm (Ignore, AppBundleID, AppName, AppCreator, Stundenlohn, "
                            "ProfilID) VALUES (?, ?, ?, ?, ?, ?)"),
             {ignore, bundle, name, creator, rate, profileId.toLongLong()});
    }
    QList<BookedRow> rows()
    {
        QList<BookedRow> result;
        // Row order is booking order, so index 0 is the oldest slice. A failed select gives an
        // empty list, just like an empty table.
        auto rs = db().select(QStringLiteral("SELECT * FROM Zeit ORDER BY ROWID"));
        for (; rs && !rs->eof(); rs->moveNext()) {
            BookedRow row;
            for (int c = 0; c < rs->columnCount(); ++c)
                row.v.insert(rs->columnName(c), rs->value(c));
            result.append(row);
        }
        return result;
    }
    // Books nothing by itself; the time shows up at the next update, as 60 ticks per second.
    void advance(qint64 seconds) { seams.clock->advanceSeconds(seconds); }

    // Members are destroyed in reverse order, so app ends while the replaced seams and the home
    // directory still exist.
    TestHome home;
    SeamGuard seams;
    App app;
    FakeFront* front = nullptr;
    FakeIdle* idle = nullptr;
    QString baseProfile;
    QString project;
};
