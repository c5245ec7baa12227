// The project-set window on the standard database (KALUPTER_BENCH_DB, as run-bench.sh generates it; else a
// smaller one made on the spot), whose sets the generator made: one per customer (about ten projects) and
// one of every project (200). BM_SetActivation is what each activation of the window runs
// (SetWindow::updateTimed with the window shown on the offscreen platform, and the repaint): the
// memberships, the members' costs, the rows and the labels. Its reference is the straightforward refresh,
// one sum per member, as the sqlite3 shell runs those statements on the same file (xShellSQL, process start
// included). Budgets (median): at most 0.3 x the shell and 300 ms. BM_SetFirstOpen is the first refresh of a
// newly opened window, which sums the members once (one grouped statement), for the record. And the list of
// all projects over 10,000 projects beside the same rows put into a QTableWidget with one item per cell
// (budget 1 s). And a folder of thousands of projects added to a set (BM_FolderIntoSet, described there).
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
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

struct BenchData {
    QTemporaryDir temp;
    QString file;
    QString manyProjects;
    App app;
    qint64 customerSet = 0;    // a customer's set of about ten projects
    qint64 allProjectsSet = 0; // the set of every project

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        // A copy: opening it adds the program's indexes.
        file = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/true);
        auto db = openBenchDatabase(file);
        const auto sets =
            db->select(QStringLiteral("SELECT ProjektSet, COUNT(*) AS n FROM ProjektSetProjekte "
                                      "GROUP BY ProjektSet ORDER BY n DESC, ProjektSet"));
        for (; sets && !sets->eof(); sets->moveNext()) {
            if (allProjectsSet == 0)
                allProjectsSet = sets->int64(0);
            else if (customerSet == 0 || sets->int64(1) >= 8)
                customerSet = sets->int64(0);
        }
        if (allProjectsSet == 0 || customerSet == 0) {
            std::fprintf(stderr, "the benchmark database has no project sets\n");
            std::exit(1);
        }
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
    return medianOf(std::move(times));
}

// The straightforward refresh's statements as the sqlite3 shell runs them: the memberships, then each
// member's costs.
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
        sql += QStringLiteral("SELECT total(Spesen) + total(Lohn) FROM Zeit WHERE ProjektID = %1 AND NOT "
                              "ifnull(Deleted, 0);")
                   .arg(rs->int64(0));
    return cache[set] = sqliteShellMillis({data().file, sql}, 7);
}

// The median of the times and its ratio to the shell's statements (xShellSQL); a ratio above the limit (when
// one is given) gives a median past every budget. Returns the median.
double reportAgainstShell(benchmark::State& state, const std::vector<double>& times, qint64 set, double limit)
{
    double m = median(times);
    state.counters["median_ms"] = m;
    if (const double shell = shellMedian(set); shell > 0) {
        state.counters["shell_ms"] = shell;
        state.counters["xShellSQL"] = m / shell;
        if (limit > 0 && m / shell > limit)
            m = std::numeric_limits<double>::infinity();
    }
    return m;
}

qint64 setOf(benchmark::State& state)
{
    return state.range(0) == 0 ? data().customerSet : data().allProjectsSet;
}

// An activation of the window showing the set: range(0) 0 a customer's set, 1 the set of every project.
void BM_SetActivation(benchmark::State& state)
{
    const qint64 set = setOf(state);
    auto* window = Implicit<SetWindow>();
    window->OpenProjektSet(QString::number(set));
    window->updateTimed();
    QCoreApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        // Bookings come between two activations: the project's sum moves with them.
        state.PauseTiming();
        DBUtil::myDatabase->execute(
            QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, Deleted) "
                           "VALUES (1, 'firefox', ?, ?, 3600, 100, 0, 0)"),
            {QStringLiteral("2040-01-02 08:00:00"), QStringLiteral("2040-01-02 08:00:00")});
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        window->updateTimed();
        window->List()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["rows"] = window->List()->rowCount();
    state.counters["budget_ms"] = 300;
    state.counters["over_budget"] = reportAgainstShell(state, times, set, 0.3) > 300 ? 1 : 0;
    delete window;
}
BENCHMARK(BM_SetActivation)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("all")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The first refresh of a newly opened window: the members' costs summed once.
void BM_SetFirstOpen(benchmark::State& state)
{
    const qint64 set = setOf(state);
    std::vector<double> times;
    for (auto _ : state) {
        auto* window = Implicit<SetWindow>();
        QElapsedTimer timer;
        timer.start();
        window->OpenProjektSet(QString::number(set));
        window->updateTimed();
        window->List()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        delete window;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    reportAgainstShell(state, times, set, 0);
}
BENCHMARK(BM_SetFirstOpen)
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

// A folder of thousands of projects added to a set: the standard database's size (1,000,000 entries, a
// project of 200,000) generated with 8,600 projects, whose folders the generator makes beside the file, once
// beside KALUPTER_BENCH_DB (else in a temporary folder, smaller). Each iteration adds the folder of all
// customers to a new set as the set window's folder chooser does (App::AddProjectsToProjectSet: every
// unfinished project's folder looked at, the missing memberships written). held_max_ms is the longest time
// the event loop did not run during the add. The reference runs the straightforward statements in the
// sqlite3 shell on the same file, migrated as the program leaves it: the projects, then for each project of
// the folder the look-up of its membership and its insert, in one transaction (xShellSQL). Budgets: the add
// at most 1 s, the event loop never held over 100 ms.
struct FolderData {
    QTemporaryDir temp;
    QString file;
    QString folder; // the folder of all customers
    QString script; // the reference's statements
    qint64 projects = 0;
    qint64 shellSet = 0;

    FolderData()
    {
        GenOptions options;
        options.projects = 8'600;
        const QString standard = qEnvironmentVariable("KALUPTER_BENCH_DB");
        QString generated;
        if (!standard.isEmpty() && QFileInfo::exists(standard)) {
            generated = QFileInfo(standard).absolutePath() + QStringLiteral("/kalupter-8600projects.db");
        } else {
            options.rows = 100'000;
            options.bigProjectRows = 20'000;
            generated = temp.filePath(QStringLiteral("projects.db"));
        }
        if (!QFileInfo::exists(generated)) {
            std::fprintf(stderr, "generating %s\n", qPrintable(generated));
            if (generateDatabase(generated, options) != 0)
                std::exit(1);
        }
        folder = defaultFolders(generated) + QStringLiteral("/Kunden");
        // A copy takes the writes; its project folders are the generated file's.
        file = temp.filePath(QStringLiteral("folders.db"));
        if (!QFile::copy(generated, file)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(generated));
            std::exit(1);
        }
        openBenchDatabase(file); // the program's migration, once
        auto db = openBenchDatabase(file);
        db->execute(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES ('Shell', '')"));
        shellSet = db->lastRowId();
        const auto rs =
            db->select(QStringLiteral("SELECT ROWID FROM Projekt WHERE not Abgeschlossen ORDER BY Name"));
        QString sql =
            QStringLiteral("DELETE FROM ProjektSetProjekte WHERE ProjektSet=%1;\nBEGIN;\n"
                           "SELECT ROWID,Path,Name FROM Projekt WHERE not Abgeschlossen ORDER BY Name;\n")
                .arg(shellSet);
        // Every project of the generated file lies below the folder of all customers.
        for (; rs && !rs->eof(); rs->moveNext(), ++projects)
            sql += QStringLiteral("SELECT * FROM ProjektSetProjekte WHERE ProjektSet=%1 AND ProjektID=%2;\n"
                                  "INSERT INTO ProjektSetProjekte (ProjektSet, ProjektID) VALUES (%1, %2);\n")
                       .arg(shellSet)
                       .arg(rs->int64(0));
        sql += QStringLiteral("COMMIT;\n");
        script = temp.filePath(QStringLiteral("reference.sql"));
        QFile out(script);
        if (!out.open(QIODevice::WriteOnly) || out.write(sql.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(script));
            std::exit(1);
        }
    }
};

void BM_FolderIntoSet(benchmark::State& state)
{
    static FolderData folders;
    auto saved = std::move(DBUtil::myDatabase);
    DBUtil::myDatabase = openBenchDatabase(folders.file);
    Database& db = *DBUtil::myDatabase;
    App* app = App::instance();
    std::vector<double> times;
    double heldMax = 0;
    qint64 members = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.execute(QStringLiteral("INSERT INTO ProjektSet (Name, Path) VALUES ('Ordner', '')"));
        const qint64 set = db.lastRowId();
        // The longest stretch without a turn of the event loop.
        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
        });
        turns.start();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        sinceTurn.start();
        app->AddProjectsToProjectSet(folders.folder, QString::number(set));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        state.PauseTiming();
        turns.stop();
        heldMax = std::max(heldMax, double(longest) / 1e6);
        const auto count =
            db.select(QStringLiteral("SELECT count(*) FROM ProjektSetProjekte WHERE ProjektSet=?"), {set});
        members = count ? count->int64(0) : 0;
        db.execute(QStringLiteral("DELETE FROM ProjektSetProjekte WHERE ProjektSet=?"), {set});
        state.ResumeTiming();
    }
    const double m = median(times);
    const double shell = sqliteShellMillis({folders.file, QStringLiteral(".read ") + folders.script}, 5);
    state.counters["projects"] = double(members);
    state.counters["median_ms"] = m;
    state.counters["held_max_ms"] = heldMax;
    state.counters["shell_ms"] = shell;
    state.counters["xShellSQL"] = shell > 0 ? m / shell : 0;
    state.counters["budget_ms"] = 1000;
    state.counters["over_budget"] = m > 1000 || heldMax > 100 || members != folders.projects ? 1 : 0;
    DBUtil::myDatabase = std::move(saved);
}
BENCHMARK(BM_FolderIntoSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            data();
        },
        [] { DBUtil::myDatabase.reset(); });
}
