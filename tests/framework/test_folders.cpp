// Where the program's folders lie, by the XDG rules, and the signal self-pipe.
#include "platform/folders.h"
#include "platform/signalpipe.h"
#include "tempdir.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The folder is taken from the environment on each call, so the variables can be changed between
// the checks.
TEST(Folders, UserDomainFollowsXdgDataHomeThenHomeAndIsCreated)
{
    TestHome home;
    const QString custom = home.path() + "/custom/data";
    qputenv("XDG_DATA_HOME", custom.toLocal8Bit());
    EXPECT_EQ(Folders::applicationSupportFolder(Folders::Domain::User), custom);
    EXPECT_TRUE(QFileInfo(custom).isDir());

    // A relative value is not a base directory; the fallback under HOME is used.
    qputenv("XDG_DATA_HOME", "relative/path");
    // The fallback is built from HOME, which here is the folder \"home\" inside the test
    // directory.
    EXPECT_EQ(Folders::applicationSupportFolder(Folders::Domain::User), home.path() + "/home/.local/share");

    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    // With neither variable there is no base to build on, and the answer is an empty string
    // instead of a relative path.
    EXPECT_EQ(Folders::applicationSupportFolder(Folders::Domain::User), QString());
}

TEST(Folders, LocalDomainIsTheFirstExistingDataDir)
{
    TestHome home;
    const QString second = home.path() + "/second";
    QDir().mkpath(second);
    // The first entry does not exist and is passed over; the second wins although /usr/share
    // follows it.
    qputenv("XDG_DATA_DIRS", (home.path() + "/missing:" + second + ":/usr/share").toLocal8Bit());
    EXPECT_EQ(Folders::applicationSupportFolder(Folders::Domain::Local), second);
    qputenv("XDG_DATA_DIRS", (home.path() + "/missing").toLocal8Bit());
    // No entry exists, so the result is empty, whereas a missing user folder is created.
    EXPECT_EQ(Folders::applicationSupportFolder(Folders::Domain::Local), QString());
}

TEST(Folders, PreferencesFolderFollowsXdgConfigHome)
{
    TestHome home;
    EXPECT_EQ(Folders::preferencesFolder(), home.configHome());
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Folders::preferencesFolder(), home.path() + "/home/.config");
    EXPECT_TRUE(QFileInfo(home.path() + "/home/.config").isDir());
}

TEST(SignalPipe, TerminationSignalsReachTheEventLoop)
{
    QList<int> received;
    ASSERT_TRUE(SignalPipe::install([&received](int number) { received << number; }));
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    // The callback runs from the event loop and not inside raise(), so the check has to spin the
    // loop, for at most 2000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 2000);
    EXPECT_EQ(received, (QList<int>{SIGTERM, SIGHUP}));
}

} // namespace
