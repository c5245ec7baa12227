/*
 * Prepares what a benchmark runs on and times what it does. The replacement seams keep the
 * program's code from logging, waiting for an answer or quitting; the database comes from the path
 * in an environment variable or is generated, and opening it also runs the program's index
 * statements. Failures in that setup end the process, while the project lookup and the shell
 * timing report theirs as zeros. The event-loop watch needs start() before the work and finish()
 * after it, on a thread that can run an event loop.
 */
#include "benchsupport.h"
#include "core/schema.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "gendb.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// Expected failures (the migration's ALTER TABLE) would otherwise reach syslog on every iteration.
class SilentLog : public SystemLog {
public:
    void writeLine(Level, const QString&) override {}
};

// A benchmark must never wait on a person.
class NoDialogs : public Dialogs {
public:
    void messageBox(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Button ask(const Question&) override { return Button::Cancel; }
    QString chooseFile(const QString&, const QList<FileFilter>&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QList<FileFilter>&) override { return {}; }
};

// A quit request from the measured code is dropped, so the benchmarks after it still run.
class NoQuit : public Quit {
public:
    void requestQuit(int) override {}
};
} // namespace

void installQuietSeams()
{
    SystemLog::install(std::make_unique<SilentLog>());
    Dialogs::install(std::make_unique<NoDialogs>());
    Quit::install(std::make_unique<NoQuit>());
}

QString benchDatabase(const QTemporaryDir& dir, const QString& fileName, bool copy)
{
    // A path that names no existing file counts as unset. Without copy the caller gets the shared
    // file itself and must only read it.
    const QString standard = qEnvironmentVariable("KALUPTER_BENCH_DB");
    if (!standard.isEmpty() && QFileInfo::exists(standard)) {
        if (!copy)
            return standard;
        const QString target = dir.filePath(fileName);
        // QFile::copy does not overwrite, so a file name serves only once per directory.
        if (!QFile::copy(standard, target)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(standard));
            std::exit(1);
        }
        return target;
    }
    const QString target = dir.filePath(fileName);
    GenOptions options;
    options.rows = 100'000;
    options.bigProjectRows = 20'000;
    options.projects = 50;
    std::fprintf(stderr, "KALUPTER_BENCH_DB not set; generating %lld rows into %s\n",
                 static_cast<long long>(options.rows), qPrintable(target));
    if (generateDatabase(target, options) != 0)
        std::exit(1);
    return target;
}

std::unique_ptr<Database> openBenchDatabase(const QString& path)
{
    auto db = std::make_unique<Database>();
    if (!db->connect(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(db->errorMessage()));
        std::exit(1);
    }
    // As every open of the program does.
    for (const QString& sql : Schema::indexStatements())
        db->execute(sql);
    return db;
}

std::pair<qint64, qint64> projectNearSize(Database& db, qint64 entries)
{
    // Deleted entries count too. With projects of 900 and 1600 entries, a request for 1000 picks
    // the first: 100 away against 600.
    auto rs = db.select(QStringLiteral("SELECT ProjektID, COUNT(*) AS n FROM Zeit GROUP BY ProjektID "
                                       "ORDER BY abs(n - ?) LIMIT 1"),
                        {entries});
    if (!rs || rs->eof())
        return {0, 0};
    return {rs->int64(0), rs->int64(1)};
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double sqliteShellMillis(const QStringList& arguments, int runs, const QString& output)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess shell;
        shell.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
        QElapsedTimer timer;
        timer.start();
        shell.start(QStringLiteral("sqlite3"), arguments);
        // waitForFinished is also false when the shell could not start or ran past two minutes.
        // One failed run discards the times already taken.
        if (!shell.waitForFinished(120000) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 shell failed: %s\n", qPrintable(shell.errorString()));
            return 0;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return medianOf(times);
}

namespace {
constexpr int kWatchMs = 2;
} // namespace

HeldWatch::HeldWatch()
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kWatchMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    });
}

void HeldWatch::start()
{
    longest_ = 0;
    clock_.start();
    last_ = 0;
    running_ = true;
    timer_.start();
}

double HeldWatch::finish()
{
    if (running_) {
        // The first turn after the work: its gap counts the work's tail.
        QEventLoop loop;
        // Twice the interval gives the watch timer a chance to fire before the loop quits.
        QTimer::singleShot(kWatchMs * 2, &loop, &QEventLoop::quit);
        loop.exec();
        timer_.stop();
        running_ = false;
    }
    // The regular interval is not a hold: a longest gap of 52 ms gives 50, and one under 2 ms
    // gives 0.
    return std::max<double>(0, double(longest_) / 1e6 - kWatchMs);
}
