// A real X client (xlogo under Xvfb and openbox) added to a profile from the running applications and from
// its program file: both give the identity under which tracking samples its window, so the rate prices its
// time.
#include "core/dbutil.h"
#include "core/schema.h"
#include "platform/appidentity.h"
#include "platform/x11frontprocess.h"
#include "platform/x11runningapps.h"
#include "profiles/appicons.h"
#include "profiles/profilestore.h"
#include "profiles/programmentries.h"
#include "tempdir.h"
#include "testdoubles.h"
#include "xsession.h"
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Checks that three routes to an application agree on its identity: the list of running processes,
// the program file, and the front window as tracking reads it. SetUp brings up a private display,
// starts xlogo there and puts a fresh database into DBUtil::myDatabase, which the pricing call
// then reads. The process list and the front window share one X connection, so both describe the
// same display. The first test stores a rate under each identity and prices the front window with
// it; the second checks how a process without a window is listed.
class ApplicationRates : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(session.start(&reason)) << reason.toStdString();
        AppIdentity::rescan();
        connection = std::make_shared<X11Connection>(session.display().toLocal8Bit());
        RunningAppsSource::install(std::make_unique<X11RunningAppsSource>(connection));
        // Only the child's environment gets the private display; the test process names that
        // display itself when it connects.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", session.display());
        xlogo.setProcessEnvironment(env);
        xlogo.start("xlogo", {});
        ASSERT_TRUE(xlogo.waitForStarted(5000));
        // A started process need not have mapped its window yet, so the window is awaited
        // separately; its id is needed later to activate it.
        window = session.waitForWindow("^xlogo$", 10000);
        ASSERT_FALSE(window.isEmpty());

        // The database is handed to DBUtil only once every table exists, so a failed statement
        // leaves no half-built one behind.
        auto db = std::make_unique<Database>();
        ASSERT_TRUE(db->createDatabaseFile(home.path() + "/rates.db"));
        for (const QString& sql : Schema::createStatements())
            ASSERT_TRUE(db->execute(sql));
        DBUtil::myDatabase = std::move(db);
    }
    // Runs even when an assertion in SetUp failed, so each step must cope with a client or
    // database that was never set up.
    void TearDown() override
    {
        xlogo.kill();
        xlogo.waitForFinished(3000);
        RunningAppsSource::install(nullptr);
        DBUtil::myDatabase.reset();
        AppIdentity::rescan();
    }
    // The result points into rows and is valid only while that vector lives; null means the list
    // has no entry for the client.
    const RunningProcess* xlogoRow(const std::vector<RunningProcess>& rows)
    {
        for (const RunningProcess& row : rows)
            if (row.pid == xlogo.processId())
                return &row;
        return nullptr;
    }
    // Time is passed in sixtieths of a second: an hour is 3600 * 60 = 216000. A rate of 3600 per
    // hour must therefore come back as 3600.
    qint64 priceOfAnHour(const QString& profile, const FrontProcessInfo& front)
    {
        qint64 rate = 0;
        return DBUtil::GetZeitKosten(3600 * 60, front.name, QString(), front.bundleId, false, false, profile,
                                     rate);
    }

    // Members are destroyed in reverse order, so the client and the connection go before the
    // session that serves their display.
    TestHome home;
    SeamGuard seams;
    XSession session;
    std::shared_ptr<X11Connection> connection;
    QProcess xlogo;
    QString window;
};

TEST_F(ApplicationRates, TheRateOfTheRunningXlogoOrOfItsFilePricesItsWindow)
{
    const auto rows = RunningAppsSource::instance().processes(false);
    const RunningProcess* picked = xlogoRow(rows);
    ASSERT_NE(picked, nullptr);
    EXPECT_FALSE(picked->backgroundOnly);
    EXPECT_EQ(QFileInfo(picked->executable).canonicalFilePath(),
              QFileInfo("/usr/bin/xlogo").canonicalFilePath());

    // Starts at -1 so that a command that never reports an exit code fails the check.
    int code = -1;
    session.run("xdotool", {"windowactivate", "--sync", window}, 10000, &code);
    ASSERT_EQ(code, 0);
    X11FrontProcessSource tracking(connection);
    const FrontProcessInfo front = tracking.frontProcess();
    ASSERT_TRUE(front.valid);
    EXPECT_EQ(front.bundleId, picked->bundleId);

    // Added from its file while it runs, the application is named as its window.
    const AppIdentity fromFile = AppIcons::identityOfFile("/usr/bin/xlogo");
    EXPECT_EQ(fromFile.bundleId, picked->bundleId);

    Database& db = *DBUtil::myDatabase;
    const QString viaPicker = QString::number(*ProfileStore::create(db, "Picker"));
    const QString viaFile = QString::number(*ProfileStore::create(db, "Datei"));
    const QString stale = QString::number(*ProfileStore::create(db, "Klein geschrieben"));
    // The first element spells out std::pair because the type of the list is deduced from it; the
    // other braces convert to it. Each identity has a profile of its own, so no entry can be
    // priced through another one's rate.
    for (const auto& [profile, bundle] :
         {std::pair{viaPicker, picked->bundleId}, {viaFile, fromFile.bundleId}, {stale, QString("xlogo")}}) {
        const auto entry = ProgrammEntries::insert(db, profile, "xlogo", "", bundle);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(ProgrammEntries::updateRate(db, QString::number(*entry), 3600, false));
        // An id stored in another spelling (the program file's "xlogo", the window's "XLogo") still prices.
        EXPECT_EQ(priceOfAnHour(profile, front), 3600) << bundle.toStdString();
    }
}

TEST_F(ApplicationRates, ProcessesWithoutAWindowAreListedOnlyAsBackgroundOnes)
{
    QProcess sleeper;
    sleeper.start("sleep", {"60"});
    ASSERT_TRUE(sleeper.waitForStarted(5000));
    const auto withBackground = RunningAppsSource::instance().processes(true);
    bool listed = false;
    for (const RunningProcess& row : withBackground)
        if (row.pid == sleeper.processId()) {
            listed = true;
            EXPECT_TRUE(row.backgroundOnly);
        }
    // Without this flag the loop above would also pass if the process were missing from the list.
    EXPECT_TRUE(listed);
    ASSERT_NE(xlogoRow(withBackground), nullptr);
    EXPECT_FALSE(xlogoRow(withBackground)->backgroundOnly);
    for (const RunningProcess& row : RunningAppsSource::instance().processes(false))
        EXPECT_NE(row.pid, sleeper.processId());
    sleeper.kill();
    sleeper.waitForFinished(3000);
}
} // namespace
