// One refresh of the project window's entry list (query, rows, sums, sort, the visible cells) on the
// standard database (KALUPTER_BENCH_DB, as run-bench.sh generates it) or a smaller one generated on the spot,
// for the 200,000-entry project and one of about 500 entries, beside the naive path (the three separate
// DBUtil sums and every cell's text built at once) and the bare statement through the SQLite C API.
// Each refresh reports xBareSQL: its time over the median time of the bare statement, measured in-process
// through the C API (stepping every row and touching every column, no sqlite3 shell start-up).
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/dbutil.h"
#include "core/util.h"
#include "framework/database.h"
#include "framework/systemlog.h"
#include "projectwindow/entrylist.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sqlite3.h>
#include <tuple>

namespace {

constexpr int kVisibleRows = 40; // what a list window shows at once

struct BenchData {
    QTemporaryDir temp;
    QString database;
    qint64 smallProject = 0;
    qint64 smallRows = 0;

    BenchData()
    {
        installQuietSeams();
        database = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/false);
        auto db = openBenchDatabase(database);
        std::tie(smallProject, smallRows) = projectNearSize(*db, 500);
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
    data();
    return which == 0 ? kBigProjectId : data().smallProject;
}

// The list box's sort by the start moment, newest first (the list's initial sort).
void sortRows(const EntryList& list, std::vector<int>& order)
{
    order.resize(list.rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compareEntryRows(list.rows[size_t(a)], list.rows[size_t(b)], EntryColumn::Datum) > 0;
    });
}

// Steps the statement through every row and reads every column as the refresh does.
double bareMilliseconds(const char* sql, qint64 project)
{
    sqlite3* handle = DBUtil::myDatabase->handle();
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, project);
    qint64 sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT)
                sink += sqlite3_column_bytes(stmt, c);
            else
                sink += sqlite3_column_int64(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sink);
    return double(timer.nsecsElapsed()) / 1e6;
}

const char* const kRefreshSql =
    "SELECT ROWID, Stundenlohn, UserName, SortDate, Profil, AppName, Date, Time, Document, Ignore, Pause, "
    "Deleted, Dauer, Lohn, Spesen FROM Zeit WHERE ProjektID = ?";
// The statements of the two views as the description of the list words them, sorting in SQL.
const char* const kNormalSql = "SELECT ROWID, Profil, UserName, Stundenlohn, AppName, Date, Time, Dauer, "
                               "Lohn, Spesen, Document, Ignore, "
                               "Pause, Deleted FROM Zeit WHERE ProjektID = ? ORDER BY Date, Time";
const char* const kSummedSql =
    "SELECT ROWID, UserName, Profil, Stundenlohn, AppName, Date, Time, Dauer, Lohn, Spesen, Document FROM "
    "Zeit "
    "WHERE ProjektID = ? AND NOT Deleted AND NOT Ignore AND NOT Pause ORDER BY AppName, SortDate, Date, Time";

double bareMedian(const char* sql, qint64 project)
{
    static std::map<std::pair<const char*, qint64>, double> cache;
    const auto key = std::make_pair(sql, project);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    std::vector<double> times;
    for (int i = 0; i < 7; ++i)
        times.push_back(bareMilliseconds(sql, project));
    std::sort(times.begin(), times.end());
    return cache[key] = times[times.size() / 2];
}

// range(0): 0 the 200,000-entry project, 1 the project of about 500 entries; range(1): 0 normal, 1 summed.
void BM_Refresh(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const QString id = QString::number(project);
    const EntryFormatter formatter(1, QString(), QStringLiteral(" €"));
    std::vector<int> order;
    std::vector<double> times;
    size_t rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const EntryList list = buildEntryList(*DBUtil::myDatabase, id, {summed, false, false});
        sortRows(list, order);
        // The sum labels and what the list box asks for on screen.
        benchmark::DoNotOptimize(Util::FormatDauer(list.sums.paidTicks, 1));
        benchmark::DoNotOptimize(formatter.money(list.sums.costs));
        for (int r = 0; r < kVisibleRows && r < int(order.size()); ++r)
            for (int c = 0; c < EntryColumn::kVisible; ++c)
                benchmark::DoNotOptimize(formatter.cellText(list, list.rows[size_t(order[size_t(r)])], c));
        rows = list.rows.size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    state.counters["rows"] = double(rows);
    state.counters["median_ms"] = median;
    state.counters["xBareSQL"] = median / bareMedian(kRefreshSql, project);
    state.counters["xBareSpecSQL"] = median / bareMedian(summed ? kSummedSql : kNormalSql, project);
}
BENCHMARK(BM_Refresh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The naive path: the three separate sums, every cell's text built for every row.
void BM_RefreshNaive(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const bool summed = state.range(1) == 1;
    const QString id = QString::number(project);
    DBUtil::CurrentProjectID = id;
    const EntryFormatter formatter(1, QString(), QStringLiteral(" €"));
    std::vector<int> order;
    for (auto _ : state) {
        const EntryList list = buildEntryList(*DBUtil::myDatabase, id, {summed, false, false});
        std::vector<QStringList> cells;
        cells.reserve(list.rows.size());
        for (const EntryRow& row : list.rows) {
            QStringList line;
            for (int c = 0; c < EntryColumn::kAll; ++c)
                line << formatter.cellText(list, row, c);
            cells.push_back(std::move(line));
        }
        sortRows(list, order);
        benchmark::DoNotOptimize(Util::FormatDauer(DBUtil::CurrentProjektDauer(), 1));
        benchmark::DoNotOptimize(DBUtil::FormatGeldBetrag(DBUtil::CurrentProjektSumme(), true));
        benchmark::DoNotOptimize(DBUtil::CurrentProjektSpesenSumme());
    }
    DBUtil::CurrentProjectID.clear();
}
BENCHMARK(BM_RefreshNaive)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"small", "summed"})
    ->Unit(benchmark::kMillisecond);

// range(0): project as above; range(1): 0 the refresh's statement, 1 the normal, 2 the summed view's
// statement sorted in SQL.
void BM_BareSql(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    const char* sql = state.range(1) == 0 ? kRefreshSql : state.range(1) == 1 ? kNormalSql : kSummedSql;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareMilliseconds(sql, project));
}
BENCHMARK(BM_BareSql)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"small", "sql"})
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
