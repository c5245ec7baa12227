// A fault or an exception nothing catches replaces the process by the reporter (here: this test program,
// which prints the record) and the run ends with exit code 1.
#include "bugreporter/bugreporter.h"
#include "bugreporter/faulthandoff.h"
#include "framework/exceptions.h"
#include "tempdir.h"
#include "tracking/openslicerecord.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>
#include <csignal>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
volatile bool deeper = true;

int recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return deeper ? recurse(depth + 1) + frame[0] : frame[0];
}

void touchPastEndOfMappedFile()
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(::ftruncate(file.handle(), 4096), 0);
    auto* mapped = static_cast<volatile char*>(
        ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, file.handle(), 0));
    ASSERT_NE(mapped, MAP_FAILED);
    mapped[4096] = 1;
}

// The kernel's own SIGXFSZ: a write beyond the process's file size limit (set high enough for the record).
void writePastTheFileSizeLimit()
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const rlimit limit{64 * 1024, 64 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The first write stops short at the limit; the next one crosses it.
    const QByteArray block(48 * 1024, 'x');
    for (int i = 0; i < 3; ++i)
        (void)!::write(file.handle(), block.constData(), block.size());
}

struct FatalCase {
    const char* name;
    std::function<void()> fault;
    const char* reported;
};

class FaultHandoffTest : public ::testing::TestWithParam<FatalCase> {
protected:
    TestHome home;
};

TEST_P(FaultHandoffTest, EndsInTheReporterWithExitCodeOne)
{
    const FatalCase& fatal = GetParam();
    EXPECT_EXIT(
        {
            BugReporter::init();
            fatal.fault();
        },
        ::testing::ExitedWithCode(1), std::string(fatal.reported) + "\nFrames: [1-9]");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultHandoffTest,
    ::testing::Values(
        FatalCase{"NullWrite", [] { *static_cast<volatile int*>(nullptr) = 1; },
                  "Unhandled Signal 11 on Linux"},
        FatalCase{"StackOverflow", [] { recurse(0); }, "Unhandled Signal 11 on Linux"},
        // The trace in the handler reads the code at the wild address and faults a second time.
        FatalCase{"WildProgramCounter",
                  [] {
                      volatile std::uintptr_t wild = 0xdeadbeef002;
                      reinterpret_cast<void (*)()>(wild)();
                  },
                  "Unhandled Signal 11 on Linux"},
        FatalCase{"TruncatedMapping", touchPastEndOfMappedFile, "Unhandled Signal 7 on Linux"},
        FatalCase{"DivisionByZero",
                  [] {
                      volatile int zero = 0;
                      volatile int dividend = 7;
                      volatile int result = dividend / zero;
                      (void)result;
                  },
                  "Unhandled Signal 8 on Linux"},
        FatalCase{"Trap", [] { __builtin_trap(); }, "Unhandled Signal 4 on Linux"},
        FatalCase{"Abort", [] { std::abort(); }, "Unhandled Signal 6 on Linux"},
        FatalCase{"Breakpoint", [] { std::raise(SIGTRAP); }, "Unhandled Signal 5 on Linux"},
        FatalCase{"BadSystemCall", [] { std::raise(SIGSYS); }, "Unhandled Signal 31 on Linux"},
        FatalCase{"ProcessorTimeLimit", [] { std::raise(SIGXCPU); }, "Unhandled Signal 24 on Linux"},
        FatalCase{"FileSizeLimit", writePastTheFileSizeLimit, "Unhandled Signal 25 on Linux"},
        FatalCase{"ThrowFromTimerSlot",
                  [] {
                      QTimer::singleShot(0, [] { throw NilObjectException(QStringLiteral("no project")); });
                      QCoreApplication::processEvents();
                  },
                  "Unhandled NilObjectException"},
        FatalCase{"ThrowOnThread",
                  [] { std::thread([] { throw OutOfBoundsException(QStringLiteral("row 7")); }).join(); },
                  "Unhandled OutOfBoundsException"},
        FatalCase{"TerminateOnThread", [] { std::thread([] { std::terminate(); }).join(); },
                  "Unhandled RuntimeException"},
        FatalCase{"BadAllocOnThread", [] { std::thread([] { throw std::bad_alloc(); }).join(); },
                  "Unhandled OutOfMemoryException"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// The record carries the time slice that ran, up to the fault, whatever the fault.
TEST(FaultHandoffSlice, TheRecordCarriesTheRunningSlice)
{
    TestHome home;
    for (const auto& fault : std::vector<std::function<void()>>{
             [] { *static_cast<volatile int*>(nullptr) = 1; },
             [] {
                 QTimer::singleShot(0, [] { throw NilObjectException(QStringLiteral("no project")); });
                 QCoreApplication::processEvents();
             }}) {
        EXPECT_EXIT(
            {
                BugReporter::init();
                ZeitRow row;
                row.appName = QStringLiteral("XTerm");
                row.projektId = QStringLiteral("3");
                row.moment = QStringLiteral("2026-12-17 09:30:00");
                OpenSliceRecord::publish(row, OpenSliceRecord::monotonicNs() - 42 * 1000000000LL,
                                         home.dataHome() + QStringLiteral("/kalupter/kalupter.db"));
                fault();
            },
            ::testing::ExitedWithCode(1), "Slice: XTerm 4[23] s");
    }
}

// An exception can come before the start-up set the reporter up: it is reported all the same.
TEST(FaultHandoffEarly, AnExceptionBeforeTheReporterIsSetUpIsReported)
{
    TestHome home;
    EXPECT_EXIT(
        {
            QTimer::singleShot(0, [] { throw NilObjectException(QStringLiteral("too early")); });
            QCoreApplication::processEvents();
        },
        ::testing::ExitedWithCode(1), "Unhandled NilObjectException\nFrames: [1-9]");
}

// Quitting signals stay with the program's own graceful handling; a fault inside the hand-off must not
// start it again.
TEST(FaultHandoffSignals, OthersAndFaultsDuringTheHandOffDieByTheirSignal)
{
    TestHome home;
    struct Case {
        int signal;
        bool claimFirst;
    };
    for (const Case& test : {Case{SIGTERM, false}, Case{SIGUSR1, false}, Case{SIGSEGV, true}}) {
        SCOPED_TRACE(test.signal);
        EXPECT_EXIT(
            {
                BugReporter::init();
                if (test.claimFirst)
                    FaultHandoff::claim();
                std::raise(test.signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(test.signal), "");
    }
}

// Two fault signals at once: the one whose handler starts first is reported, the other waits instead of
// interrupting it, and the report process is not ended by the one still waiting.
TEST(FaultHandoffSignals, TheFirstOfTwoFaultsIsReportedAndTheOtherWaits)
{
    TestHome home;
    EXPECT_EXIT(
        {
            BugReporter::init();
            sigset_t both;
            sigemptyset(&both);
            sigaddset(&both, SIGSEGV);
            sigaddset(&both, SIGBUS);
            ::pthread_sigmask(SIG_BLOCK, &both, nullptr);
            std::raise(SIGSEGV);
            std::raise(SIGBUS);
            // Linux delivers the lower number, SIGBUS, first.
            ::pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Unhandled Signal 7 on Linux\nFrames: ");
}

// A fault signal sent while the handler writes the record (here: waiting before the fault) arrives when the
// trace begins; the report still comes, with the trace given up.
TEST(FaultHandoffSignals, AFaultSignalWaitingDuringTheRecordStillEndsInTheReport)
{
    TestHome home;
    EXPECT_EXIT(
        {
            BugReporter::init();
            sigset_t segv;
            sigemptyset(&segv);
            sigaddset(&segv, SIGSEGV);
            ::pthread_sigmask(SIG_BLOCK, &segv, nullptr);
            std::raise(SIGSEGV);
            std::raise(SIGABRT);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "Unhandled Signal 6 on Linux");
}

TEST(FaultHandoffRecords, TheRecordFolderIsPrivateAndKeepsTheNewestTen)
{
    TestHome home;
    const QString folder = FaultHandoff::crashFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The crash folder is often the first thing made below the data folder: its parent, which holds the
    // database and the log, must be private as well.
    for (const QString& made : {folder, home.dataHome() + "/kalupter"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made.toStdString();
    }
    for (int i = 0; i < 12; ++i) {
        QFile record(QStringLiteral("%1/old-%2.crash").arg(folder).arg(i));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("Kind: signal\n");
        record.close();
        const QDateTime when = QDateTime::currentDateTime().addSecs(-1000 + i);
        record.open(QIODevice::ReadWrite);
        record.setFileTime(when, QFileDevice::FileModificationTime);
    }
    ASSERT_TRUE(FaultHandoff::init(QCoreApplication::applicationFilePath()));
    const QStringList left = QDir(folder).entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), 10);
    EXPECT_FALSE(left.contains(QStringLiteral("old-0.crash")));
    EXPECT_FALSE(left.contains(QStringLiteral("old-1.crash")));
    EXPECT_TRUE(left.contains(QStringLiteral("old-11.crash")));
}

TEST(FaultHandoffRecords, ReporterReadsOnlyRegularFilesInItsFolder)
{
    TestHome home;
    const QString folder = FaultHandoff::crashFolder();
    QFile inside(folder + "/a.crash");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    QFile outside(home.path() + "/secret.txt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), folder + "/link.crash"));
    QDir().mkpath(folder + "/sub.crash");

    EXPECT_EQ(BugReporter::acceptedRecord(folder + "/a.crash"), folder + "/a.crash");
    for (const QString& refused : {outside.fileName(), folder + "/link.crash", folder + "/sub.crash",
                                   folder + "/../crash/missing.crash", QString()})
        EXPECT_EQ(BugReporter::acceptedRecord(refused), QString()) << refused.toStdString();
}
} // namespace
