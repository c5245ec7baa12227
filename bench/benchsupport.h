#pragma once
// What every benchmark needs: seams that never wait on a person or reach syslog, and the benchmark database.
#include "framework/database.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

// Silent system log, dialogs that answer at once (messages go to stderr), and a quit that does nothing.
void installQuietSeams();
// The standard database (KALUPTER_BENCH_DB, as scripts/run-bench.sh generates it), or a smaller one generated
// into dir when it is not set. With copy, the standard file is copied into dir first (for benchmarks that
// write). Exits with a message when neither works.
QString benchDatabase(const QTemporaryDir& dir, const QString& fileName, bool copy);
// Connects to the file, with the indexes the program creates, or exits with a message.
std::unique_ptr<Database> openBenchDatabase(const QString& path);
// The project whose number of entries lies nearest to the count, and its number of entries; {0, 0} for none.
std::pair<qint64, qint64> projectNearSize(Database& db, qint64 entries);
// The middle value (the upper one of an even count); 0 for none.
double medianOf(std::vector<double> values);
// The median wall time in milliseconds, process start included, of `runs` runs of the sqlite3 shell with the
// arguments, its output written to `output` (discarded when empty); 0 when the shell fails.
double sqliteShellMillis(const QStringList& arguments, int runs, const QString& output = {});

// The longest time the event loop of this thread was held while the watch ran: a timer every 2 ms notes the
// gaps between its turns. The time from start to the first turn counts, and so does the time before the
// turn that finish() waits for.
class HeldWatch {
public:
    HeldWatch();
    void start();
    // Lets the event loop take a turn and returns the longest gap in milliseconds.
    double finish();

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    bool running_ = false;
};

// Asks a project window for its refresh and runs the event loop until the list holds what it read: a full read
// of a large project goes on in steps, so the list is not complete when the refresh call returns.
template <typename Window> void readListToEnd(Window* window)
{
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &Window::listRefreshed, [&done] { done = true; });
    window->UpdateListTimed();
    while (!done)
        QCoreApplication::processEvents();
    QObject::disconnect(connection);
}
