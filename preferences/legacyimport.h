#pragma once
// The steps of importing an old project file, without any window: checks before any file changes, the
// converter run, the reading of its output and the rows written in one transaction.
#include <QString>
#include <atomic>
#include <functional>

class Importer;
class QEventLoop;
class QProcess;
class QThread;

namespace LegacyImport {
enum class Wait { Finished, Cancelled, TimedOut };

// The reading of the converter's output on its worker thread, as the window that waits for it sees it.
struct ParseProgress {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancel{false};
};

struct Options {
    int timeoutMs = 120000;
    // Waits for the converter to end; the program shows a modal progress dialog with Cancel. Without one,
    // a plain event loop waits.
    std::function<Wait(QProcess& converter, int timeoutMs)> wait;
    // Waits for the worker that reads the converter's output (finished or cancelled through progress);
    // without one, a plain event loop waits.
    std::function<Wait(QThread& worker, ParseProgress& progress)> waitParse;
    // After the rows are committed: the reference file and making the project current.
    std::function<void(const QString& folder, const QString& id)> opened;
    // A small file that says which import runs, so that the next start can undo one a crash or a kill
    // interrupted; empty: none.
    QString stateFile;
};

// The whole import of one old file; every failure is told through Dialogs and leaves the old file under
// its name. True when the project was imported.
bool run(const QString& file, const Options& options);

// After a start: when the state file names an import that never finished, ends its converter if it still
// runs, removes the converter's output and gives the old file its name back. The state file is removed.
void recover(const QString& stateFile);
// The program's state file (in its data folder) and its recovery, called once at start by the one instance.
QString stateFileAtStart();
void recoverAtStart();

// Waits in an event loop until the converter ends or the time is up; meanwhile is called with the loop
// before it runs (a window that quits it on Cancel).
Wait waitForConverter(QProcess& converter, int timeoutMs, const std::function<void(QEventLoop& loop)>& meanwhile);

// The converter's place: the program's share folder, never a search of PATH.
QString converterPath();

// The first of name + suffix, name + ".1" + suffix ... name + ".999" + suffix that names nothing in the
// folder, not even a dangling link; empty when there is none.
QString freeName(const QString& folder, const QString& name, const QString& suffix);

// Writes the project row and its entries in one transaction; the new project's row id, or empty text (the
// database's message in the system log, nothing written).
QString writeProject(const QString& folder, const Importer& importer);
} // namespace LegacyImport
