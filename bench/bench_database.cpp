// Opening the database and the project sums on the standard database (KALUPTER_BENCH_DB, as run-bench.sh
// generates it), or on a smaller one generated on the spot.
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {
// Set-up shared by all benchmarks here: one database file, reachable both by its path and through
// the program's own data folder. No copy is asked for, so nothing here should write project data.
struct BenchData {
    QTemporaryDir temp;
    QString database;

    BenchData()
    {
        installQuietSeams();
        database = benchDatabase(temp, QStringLiteral("bench.db"), /*copy=*/false);
        // The opening looks for $XDG_DATA_HOME/kalupter/kalupter.db; a link there makes it open our file.
        const QString dataHome = temp.filePath(QStringLiteral("data"));
        QDir().mkpath(dataHome + QStringLiteral("/kalupter"));
        // The link target is made absolute because a relative one would be resolved from the
        // link's folder, not from the working directory.
        QFile::link(QFileInfo(database).absoluteFilePath(),
                    dataHome + QStringLiteral("/kalupter/kalupter.db"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }
};

// Built on the first call, and each benchmark gets there before its timed loop, so generating a
// database is not measured.
BenchData& data()
{
    static BenchData instance;
    return instance;
}

// Opens the connection once and leaves it for the later benchmarks. On false the run is already
// marked as skipped and the caller must return.
bool connectShared(benchmark::State& state)
{
    if (!DBUtil::myDatabase) {
        auto db = std::make_unique<Database>();
        if (!db->connect(data().database)) {
            state.SkipWithError(qPrintable(db->errorMessage()));
            return false;
        }
        DBUtil::myDatabase = std::move(db);
    }
    // Set on every call, also when the connection was already open, because the project sums
    // depend on it.
    DBUtil::CurrentProjectID = QString::number(kBigProjectId);
    return true;
}

void BM_CheckDB(benchmark::State& state)
{
    // Called for its side effect: XDG_DATA_HOME must point to the link before CheckDB looks for
    // the file.
    data();
    DBUtil::myDatabase.reset();
    for (auto _ : state) {
        App app;
        app.CheckDB();
        if (!DBUtil::myDatabase) {
            state.SkipWithError("the database did not open");
            break;
        }
        // Closing lies inside the timed loop, so each iteration measures making the App, opening
        // and closing.
        DBUtil::myDatabase.reset();
    }
}
BENCHMARK(BM_CheckDB)->Unit(benchmark::kMillisecond);

void BM_CurrentProjektSumme(benchmark::State& state)
{
    if (!connectShared(state))
        return;
    qint64 sum = 0;
    for (auto _ : state) {
        sum = DBUtil::CurrentProjektSumme();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["cents"] = double(sum);
}
BENCHMARK(BM_CurrentProjektSumme)->Unit(benchmark::kMillisecond);

void BM_CurrentProjektDauer(benchmark::State& state)
{
    if (!connectShared(state))
        return;
    qint64 ticks = 0;
    for (auto _ : state) {
        ticks = DBUtil::CurrentProjektDauer();
        benchmark::DoNotOptimize(ticks);
    }
    state.counters["ticks"] = double(ticks);
}
BENCHMARK(BM_CurrentProjektDauer)->Unit(benchmark::kMillisecond);

// range(0): 0 = the bundle identifier matches at once, 1 = no key matches (three look-ups).
void BM_GetZeitKosten(benchmark::State& state)
{
    if (!connectShared(state))
        return;
    const bool miss = state.range(0) == 1;
    const QString bundle = miss ? QStringLiteral("org.example.none") : QStringLiteral("org.mozilla.firefox");
    const QString creator = miss ? QStringLiteral("none") : QString();
    const QString name = miss ? QStringLiteral("none") : QStringLiteral("firefox");
    // The keys are built before the loop, so that the timing holds the look-ups and not the string
    // building.
    const QString profile = QString::number(kFirstProfileId);
    for (auto _ : state) {
        qint64 rate = 0;
        benchmark::DoNotOptimize(
            DBUtil::GetZeitKosten(36000, name, creator, bundle, false, false, profile, rate));
    }
}
BENCHMARK(BM_GetZeitKosten)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
