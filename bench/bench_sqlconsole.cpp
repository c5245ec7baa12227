// The SQL console on the standard database (KALUPTER_BENCH_DB, as run-bench.sh generates it; else a smaller
// one made on the spot): "SELECT * FROM Zeit" run through SqlConsole::run (all rows stepped, the first
// 100,000 kept as bytes), the same run shown in the console's window with the last kept row painted, and
// beside them the naive way: every cell a QString in a row list, all rows kept, on 100,000 rows.
// Counters: records and kept rows, rss_growth_mb (resident growth while the outcome is held),
// xShell (the run's time over the sqlite3 shell printing every row to /dev/null, process start included),
// paint_last_ms (scrolling to the last kept row and painting the list).
// Budgets: whole run at most 2.5 s and at most 1.5 x the shell; resident growth at most 60 MB; painting the
// last kept row at most 50 ms.
#include "bench/benchmain.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "preferences/sqlconsole.h"
#include "preferences/sqlwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString kStatement = QStringLiteral("SELECT * FROM Zeit");

struct BenchData {
    QTemporaryDir temp;
    QString file;
    App app;

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        file = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/false);
        DBUtil::myDatabase = openBenchDatabase(file);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Milliseconds of the sqlite3 shell printing the statement's rows to /dev/null.
double shellMs(const QString& sql)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("sqlite3"), {data().file, sql});
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 shell failed: %s\n", qPrintable(shell.errorString()));
        return 0;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_ConsoleRun(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    double runMs = 0;
    qint64 records = 0;
    int kept = 0;
    double growth = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        SqlConsole::Result result = SqlConsole::run(db, kStatement);
        runMs = double(timer.nsecsElapsed()) / 1e6;
        // Memory freed by an earlier iteration stays with the process, so the first one shows the growth.
        growth = std::max(growth, residentMegabytes() - before);
        records = result.records();
        kept = result.rowCount();
        benchmark::DoNotOptimize(result);
    }
    state.counters["records"] = double(records);
    state.counters["kept"] = kept;
    state.counters["rss_growth_mb"] = growth;
    if (const double shell = shellMs(kStatement); shell > 0) {
        state.counters["shell_ms"] = shell;
        state.counters["xShell"] = runMs / shell;
    }
}
BENCHMARK(BM_ConsoleRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConsoleWindow(benchmark::State& state)
{
    SQLWindow* window = Implicit<SQLWindow>();
    window->show();
    window->EditField1()->setText(kStatement);
    double paintMs = 0;
    for (auto _ : state) {
        window->run();
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        ListBox* list = window->Listbox1();
        list->scrollToBottom();
        list->viewport()->repaint();
        paintMs = double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["paint_last_ms"] = paintMs;
    state.counters["shown_rows"] = window->Listbox1()->rowCount();
    window->close();
}
BENCHMARK(BM_ConsoleWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every cell a QString, every row kept, as a list that keeps texts would be filled.
void BM_NaiveRun(benchmark::State& state)
{
    Database& db = *DBUtil::myDatabase;
    double growth = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        std::vector<QStringList> kept;
        auto rs = db.select(kStatement + QStringLiteral(" LIMIT 100000"));
        const int columns = rs ? rs->columnCount() : 0;
        while (rs && !rs->eof()) {
            QStringList cells;
            cells.reserve(columns);
            for (int column = 0; column < columns; ++column)
                cells << rs->text(column);
            kept.push_back(std::move(cells));
            rs->moveNext();
        }
        // Memory freed by an earlier iteration stays with the process, so the first one shows the growth.
        growth = std::max(growth, residentMegabytes() - before);
        rows = kept.size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["rows"] = double(rows);
    state.counters["rss_growth_mb"] = growth;
}
BENCHMARK(BM_NaiveRun)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data(); }, [] { DBUtil::myDatabase.reset(); });
}
