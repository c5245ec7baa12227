// The whole refresh of the project window, as the deferred refresh runs it (DocWindow::UpdateListTimed with
// the window shown on the offscreen platform): the query, the rows of the view, the sums, the sort, the model
// reset, the sum labels and the budget display. On the standard database (KALUPTER_BENCH_DB, as
// run-bench.sh generates it; else a smaller one made on the spot) for the 200,000-entry project in both
// views and for a project of about 500 entries.
//
// Beside it:
//  - BM_NaiveRefresh: the same rows put into a QTableWidget with one item per cell, and the three sums of the
//    labels and the budget each read with a statement of its own;
//  - every refresh reports xShellSQL: its median over the median of the sqlite3 shell running the refresh's
//    statements (rows, budget, costs) on the same file, process start included.
// Budgets (median): 250 ms for the big project in each view, 20 ms for the small one; a refresh over budget
// says so in its counter over_budget.
//
// The refreshes of every day: BM_BookingRefresh books a slice (the tracking's INSERT) and runs the refresh
// with its repaint, as the GUI thread does at each switch of application (budget 10 ms at the median, with
// the full refresh of the same project beside it); BM_ActivationRefresh refreshes with nothing changed
// (budget 1 ms). The booking reports its first run after the window's full read and its slowest one beside
// the median. Every benchmark reports the process's peak resident memory (peak_rss_mb; budget 250 MB).
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <sys/resource.h>

namespace {

struct BenchData {
    QTemporaryDir temp;
    QString file;
    App app;
    qint64 smallProject = 0;

    BenchData()
    {
        installQuietSeams();
        app.pref = std::make_unique<pref>();
        // A copy: the budget display may set the project's warning flag.
        file = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/true);
        auto db = openBenchDatabase(file);
        smallProject = projectNearSize(*db, 500).first;
        DBUtil::myDatabase = std::move(db);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

qint64 projectOf(int which)
{
    return which == 0 ? kBigProjectId : data().smallProject;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The statements of one refresh, as the sqlite3 shell runs them on the same file.
double shellMedian(qint64 project)
{
    static std::map<qint64, double> cache;
    if (const auto it = cache.find(project); it != cache.end())
        return it->second;
    const QString id = QString::number(project);
    const QString sql =
        QStringLiteral(
            "SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Document, "
            "Ignore, Pause, Deleted, Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = %1;"
            "SELECT Budget FROM Projekt WHERE ROWID = %1;"
            "SELECT total(Spesen) + total(Lohn) FROM Zeit WHERE ProjektID = %1 AND NOT Deleted;")
            .arg(id);
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        shell.start(QStringLiteral("sqlite3"), {data().file, sql});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 shell failed: %s\n", qPrintable(shell.errorString()));
            return cache[project] = 0;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return cache[project] = median(times);
}

DocWindow* shownWindow(qint64 project, bool summed)
{
    auto* window = Implicit<DocWindow>();
    window->show();
    DBUtil::CurrentProjectID = QString::number(project);
    window->CheckSumme()->setChecked(summed);
    // The check box asked for a deferred refresh; the benchmark calls the refresh itself.
    window->UpdateListTimed();
    QCoreApplication::processEvents();
    return window;
}

// range(0): 0 the 200,000-entry project, 1 the project of about 500 entries; range(1): 0 normal, 1 summed.
void BM_WindowRefresh(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const double budget = state.range(0) == 0 ? 250 : 20;
    DocWindow* window = shownWindow(project, summed);
    std::vector<double> refresh;
    std::vector<double> painted;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A write the window cannot account for: the whole project is read, as on a change of project.
        DBUtil::myDatabase->forgetWrites();
        window->UpdateListTimed();
        refresh.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The rows on screen, as the next paint event draws them.
        window->Liste()->viewport()->repaint();
        painted.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents(); // the released timer and the old rows
        state.ResumeTiming();
    }
    const double refreshMedian = median(refresh);
    state.counters["rows"] = window->Liste()->rowCount();
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["median_ms"] = refreshMedian;
    state.counters["with_paint_ms"] = median(painted);
    state.counters["budget_ms"] = budget;
    state.counters["over_budget"] = refreshMedian > budget ? 1 : 0;
    if (const double shell = shellMedian(project); shell > 0) {
        state.counters["shell_ms"] = shell;
        state.counters["xShellSQL"] = refreshMedian / shell;
    }
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_WindowRefresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// One slice booked while the project is shown: the tracking's INSERT, then the refresh and the repaint.
// range(0): 0 normal, 1 summed view.
void BM_BookingRefresh(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    DocWindow* window = shownWindow(kBigProjectId, summed);
    Database& db = *DBUtil::myDatabase;
    std::vector<double> times;
    std::vector<double> refreshes; // without the INSERT, whose commit waits for the disk
    qint64 second = 0;
    for (auto _ : state) {
        // Newer than every generated entry, a minute apart, as the palette books them.
        const QDateTime at = QDateTime(QDate(2040, 1, 2), QTime(8, 0)).addSecs(60 * second++);
        const QString moment = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QElapsedTimer timer;
        timer.start();
        db.execute(
            QStringLiteral("INSERT INTO Zeit (Stundenlohn, UserName, SortDate, Profil, ProfilID, "
                           "ProjektID, AppBundleID, AppName, AppCreator, Date, Time, Document, Comment, "
                           "Ignore, Pause, Deleted, Dauer, Lohn, Spesen) VALUES (6000, 'anna', 20400003, "
                           "'Basisprofil', 1, ?, 'org.mozilla.firefox', 'firefox', '', ?, ?, "
                           "'Angebot — Mozilla Firefox', '', 0, 0, 0, 3600, 100, 0)"),
            {kBigProjectId, moment, moment});
        const qint64 inserted = timer.nsecsElapsed();
        window->UpdateListTimed();
        window->Liste()->viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        refreshes.push_back(double(timer.nsecsElapsed() - inserted) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["refresh_paint_ms"] = median(refreshes);
    // The first booking after the full read of the window: the lists of the read must take it in place.
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["budget_ms"] = 10;
    state.counters["over_budget"] = median(times) > 10 ? 1 : 0;
    state.counters["peak_rss_mb"] = peakRssMb();
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_BookingRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("summed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// An activation with nothing changed: the refresh that finds nothing to read.
void BM_ActivationRefresh(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    DocWindow* window = shownWindow(kBigProjectId, summed);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window->UpdateListTimed();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["budget_ms"] = 1;
    state.counters["over_budget"] = median(times) > 1 ? 1 : 0;
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_ActivationRefresh)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("summed")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Where the time of one refresh goes: the rows and sums from the database, the list's sort and model reset
// (over the same rows, with the window's compare), and the budget display with the costs of the refresh.
class RowsSource : public ListBox::Source {
public:
    explicit RowsSource(EntryList list) : list(std::move(list)) {}
    int rowCount() const override { return int(list.rows.size()); }
    QString cellText(int row, int column) const override
    {
        return formatter.cellText(list, list.rows[size_t(row)], column);
    }
    QString rowKey(int row) const override { return QString::number(list.rows[size_t(row)].rowId); }
    EntryList list;
    EntryFormatter formatter = EntryFormatter::fromPreferences();
};

void BM_RefreshParts(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    DocWindow* window = shownWindow(project, summed);
    ListBox* list = window->Liste();
    std::vector<double> build, show, budget;
    std::shared_ptr<RowsSource> source;
    list->setColumnCompare(EntryColumn::Datum, [&source](int a, int b, int column) {
        return compareEntryRows(source->list.rows[size_t(a)], source->list.rows[size_t(b)], column)
            .value_or(0);
    });
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto next = std::make_shared<RowsSource>(
            buildEntryList(*DBUtil::myDatabase, DBUtil::CurrentProjectID, {summed, false, false}));
        build.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        source = next;
        list->setSource(next);
        show.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        window->updatebudget(next->list.sums.costs);
        budget.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["rows_sums_ms"] = median(build);
    state.counters["sort_reset_ms"] = median(show);
    state.counters["budget_ms"] = median(budget);
    delete window;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_RefreshParts)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The naive path: every cell an item of its own, and the sums each read by a statement of their own.
void BM_NaiveRefresh(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const QString id = QString::number(project);
    DBUtil::CurrentProjectID = id;
    const EntryFormatter formatter = EntryFormatter::fromPreferences();
    QTableWidget table;
    table.resize(792, 333);
    table.show();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const EntryList list = buildEntryList(*DBUtil::myDatabase, id, {summed, false, false});
        std::vector<int> order(list.rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return compareEntryRows(list.rows[size_t(a)], list.rows[size_t(b)], EntryColumn::Datum) > 0;
        });
        table.clear();
        table.setColumnCount(EntryColumn::kAll);
        table.setRowCount(int(order.size()));
        for (int r = 0; r < int(order.size()); ++r)
            for (int c = 0; c < EntryColumn::kAll; ++c)
                table.setItem(r, c,
                              new QTableWidgetItem(formatter.cellText(list, list.rows[size_t(order[r])], c)));
        for (int c = EntryColumn::kVisible; c < EntryColumn::kAll; ++c)
            table.setColumnHidden(c, true);
        benchmark::DoNotOptimize(Util::FormatDauer(DBUtil::CurrentProjektDauer()));
        benchmark::DoNotOptimize(DBUtil::FormatGeldBetrag(DBUtil::CurrentProjektSumme(), true));
        benchmark::DoNotOptimize(DBUtil::CurrentProjektSpesenSumme());
        benchmark::DoNotOptimize(DBUtil::CurrentProjektBudget());
        table.viewport()->repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    if (const double shell = shellMedian(project); shell > 0)
        state.counters["xShellSQL"] = median(times) / shell;
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_NaiveRefresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The sqlite3 shell alone, for the record.
void BM_ShellSql(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(shellMedian(project) / 1000);
    state.counters["median_ms"] = shellMedian(project);
}
BENCHMARK(BM_ShellSql)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("small")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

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
        [] {});
}
