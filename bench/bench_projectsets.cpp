// The project-set window's refresh (SetWindow::updateTimed with the window shown on the offscreen platform:
// memberships, each project's costs, the rows, the labels) on the standard database (KALUPTER_BENCH_DB, as
// run-bench.sh generates it; else a smaller one made on the spot), for set 16 and for a set of every
// project, each beside the sqlite3 shell running the same statements on the same file (xShellSQL, process
// start included). And the list of all projects over 10,000 projects beside the same rows put into a
// QTableWidget with one item per cell.
// Budgets (median): set 16 150 ms, every project 800 ms, each at most 1.5 x the shell; the list 1 s.
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectsets/alleprojektefenster.h"
#include "projectsets/folderrows.h"
#include "projectsets/setwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr qint64 kSet16 = 16;

struct BenchData {
    QTemporaryDir temp;
    QString file;
    QString manyProjects;
    App app;
    qint64 allProjectsSet = 0;

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        // A copy: the benchmark adds a set of every project.
        file = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/true);
        auto db = openBenchDatabase(file);
        db->execute(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES ('Alle', '')"));
        allProjectsSet = db->lastRowId();
        db->execute(QStringLiteral("INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) "
                                   "SELECT %1, ROWID FROM Projekt")
                        .arg(allProjectsSet));
        DBUtil::myDatabase = std::move(db);

        GenOptions many;
        many.projects = 10'000;
        many.rows = 20'000;
        many.bigProjectRows = 2;
        manyProjects = temp.filePath(QStringLiteral("many.db"));
        if (generateDatabase(manyProjects, many) != 0)
            std::exit(1);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

double median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The refresh's statements as the sqlite3 shell runs them: the memberships, then each project's costs.
double shellMedian(qint64 set)
{
    static std::map<qint64, double> cache;
    if (const auto it = cache.find(set); it != cache.end())
        return it->second;
    QString sql = QStringLiteral("SELECT Name,Projekt.ROWID,ProjektSetProjekte.ROWID,Budget FROM "
                                 "ProjektSetProjekte,Projekt WHERE ProjektSet=%1 AND "
                                 "Projekt.ROWID=ProjektSetProjekte.ProjektID;")
                      .arg(set);
    const auto rs = DBUtil::myDatabase->select(
        QStringLiteral("SELECT ProjektID FROM ProjektSetProjekte WHERE ProjektSet=%1").arg(set));
    for (; rs && !rs->eof(); rs->moveNext())
        sql +=
            QStringLiteral("SELECT (total(Spesen)+total(Lohn)) FROM Zeit WHERE ProjektID=%1 AND not Deleted;")
                .arg(rs->int64(0));
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        shell.start(QStringLiteral("sqlite3"), {data().file, sql});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 shell failed: %s\n", qPrintable(shell.errorString()));
            return cache[set] = 0;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return cache[set] = median(times);
}

// range(0): 0 set 16, 1 the set of every project.
void BM_SetRefresh(benchmark::State& state)
{
    const qint64 set = state.range(0) == 0 ? kSet16 : data().allProjectsSet;
    const double budget = state.range(0) == 0 ? 150 : 800;
    auto* window = Implicit<SetWindow>();
    window->OpenProjektSet(QString::number(set));
    window->updateTimed();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window->updateTimed();
        window->List()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double m = median(times);
    state.counters["rows"] = window->List()->rowCount();
    state.counters["median_ms"] = m;
    state.counters["budget_ms"] = budget;
    state.counters["over_budget"] = m > budget ? 1 : 0;
    if (const double shell = shellMedian(set); shell > 0) {
        state.counters["shell_ms"] = shell;
        state.counters["xShellSQL"] = m / shell;
    }
    delete window;
}
BENCHMARK(BM_SetRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("all")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Opening "Alle Projekte" over 10,000 projects: the window with its list filled and painted.
void BM_AllProjectsList(benchmark::State& state)
{
    auto saved = std::move(DBUtil::myDatabase);
    DBUtil::myDatabase = openBenchDatabase(data().manyProjects);
    std::vector<double> times;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* window = new AlleProjekteFenster();
        window->show();
        window->List()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        rows = window->List()->rowCount();
        state.PauseTiming();
        delete window;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["median_ms"] = median(times);
    state.counters["budget_ms"] = 1000;
    state.counters["over_budget"] = median(times) > 1000 ? 1 : 0;
    DBUtil::myDatabase = std::move(saved);
}
BENCHMARK(BM_AllProjectsList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same rows, every cell an item of its own.
void BM_AllProjectsNaive(benchmark::State& state)
{
    auto saved = std::move(DBUtil::myDatabase);
    DBUtil::myDatabase = openBenchDatabase(data().manyProjects);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTableWidget table;
        table.resize(560, 234);
        const std::vector<FolderRow> rows = FolderRows::load(FolderRows::Table::Projekt);
        table.setColumnCount(3);
        table.setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r) {
            auto* name = new QTableWidgetItem(rows[size_t(r)].name);
            QFont font = name->font();
            font.setItalic(rows[size_t(r)].finished);
            name->setFont(font);
            table.setItem(r, 0, name);
            table.setItem(r, 1, new QTableWidgetItem(rows[size_t(r)].path));
            table.setItem(r, 2, new QTableWidgetItem(rows[size_t(r)].id));
        }
        table.setColumnHidden(2, true);
        table.show();
        table.viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    DBUtil::myDatabase = std::move(saved);
}
BENCHMARK(BM_AllProjectsNaive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            QApplication::setQuitOnLastWindowClosed(false);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            data();
        },
        [] { DBUtil::myDatabase.reset(); });
}
