#pragma once
// The steps of importing an old project file, without any window: checks before any file changes, the
// converter run, the reading of its output and the rows written in one transaction.
#include <QString>
#include <functional>

class Importer;
class QProcess;

namespace LegacyImport {
enum class Wait { Finished, Cancelled, TimedOut };

struct Options {
    int timeoutMs = 120000;
    // Waits for the converter to end; the program shows a modal progress dialog with Cancel. Without one,
    // a plain event loop waits.
    std::function<Wait(QProcess& converter, int timeoutMs)> wait;
    // After the rows are committed: the reference file and making the project current.
    std::function<void(const QString& folder, const QString& id)> opened;
};

// The whole import of one old file; every failure is told through Dialogs and leaves the old file under
// its name. True when the project was imported.
bool run(const QString& file, const Options& options);

// The converter's place: the program's share folder, never a search of PATH.
QString converterPath();

// The first of name + suffix, name + ".1" + suffix ... name + ".999" + suffix that names nothing in the
// folder, not even a dangling link; empty when there is none.
QString freeName(const QString& folder, const QString& name, const QString& suffix);

// Writes the project row and its entries in one transaction; the new project's row id, or empty text (the
// database's message in the system log, nothing written).
QString writeProject(const QString& folder, const Importer& importer);
} // namespace LegacyImport
