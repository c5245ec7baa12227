// "Beträge aktualisieren" on a copy of the standard database (KALUPTER_BENCH_DB, as run-bench.sh generates
// it) or a smaller one generated on the spot: the 200,000-entry project and one of about 500 entries, every
// hourly rate changed before each run. Beside it, the row-by-row path: GetZeitKosten for every row and one
// autocommitted UPDATE per changed row. That path pays one synced commit per row, minutes for the big
// project, so it runs there only with KALUPTER_BENCH_SLOW=1; on the small project it always runs.
//
// Before timing, the cached pricing is checked against GetZeitKosten on every time row of the big project,
// after some of its rows were given no profile (empty and NULL) or a profile that lists only part of the
// applications; a single difference ends the program.
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/dbutil.h"
#include "framework/database.h"
#include "framework/exceptions.h"
#include "projectwindow/repricing.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

struct BenchData {
    QTemporaryDir temp;
    qint64 smallProject = 0;

    BenchData()
    {
        installQuietSeams();
        auto db = openBenchDatabase(benchDatabase(temp, QStringLiteral("repricing.db"), /*copy=*/true));
        smallProject = projectNearSize(*db, 500).first;
        // The kinds of rows the cache must price exactly like GetZeitKosten.
        const QString big = QString::number(kBigProjectId);
        db->execute(
            QStringLiteral("UPDATE Zeit SET ProfilID = '' WHERE ProjektID = %1 AND ROWID % 97 = 0").arg(big));
        db->execute(QStringLiteral("UPDATE Zeit SET ProfilID = NULL WHERE ProjektID = %1 AND ROWID % 89 = 0")
                        .arg(big));
        db->execute(
            QStringLiteral("UPDATE Zeit SET ProfilID = 2 WHERE ProjektID = %1 AND ROWID % 7 = 0").arg(big));
        DBUtil::myDatabase = std::move(db);
        verifyCache();
    }

    static void verifyCache()
    {
        const auto rs = DBUtil::myDatabase->select(
            QStringLiteral(
                "SELECT Dauer, AppName, AppCreator, AppBundleID, Pause, Ignore, ProfilID FROM Zeit "
                "WHERE ProjektID = %1 AND Dauer > 0")
                .arg(kBigProjectId));
        ZeitKostenCache cache;
        qint64 rows = 0, paused = 0, unmatched = 0, noProfile = 0, differing = 0;
        for (; rs && !rs->eof(); rs->moveNext()) {
            const qint64 dauer = rs->int64(0);
            const QString name = rs->text(1), creator = rs->text(2), bundle = rs->text(3),
                          profile = rs->text(6);
            const bool pause = rs->boolean(4), ignore = rs->boolean(5);
            qint64 directRate = 0, cachedRate = 0;
            const qint64 direct =
                DBUtil::GetZeitKosten(dauer, name, creator, bundle, pause, ignore, profile, directRate);
            const qint64 cached =
                cache.price(dauer, name, creator, bundle, pause, ignore, profile, cachedRate);
            ++rows;
            paused += pause || ignore;
            noProfile += profile.isEmpty();
            unmatched += !pause && !ignore && directRate == 0;
            if (direct != cached || directRate != cachedRate)
                ++differing;
        }
        std::fprintf(
            stderr,
            "cache check: %lld time rows (%lld pause or ignored, %lld without profile, %lld matching no "
            "application), %lld look-ups, %lld differing\n",
            (long long)rows, (long long)paused, (long long)noProfile, (long long)unmatched,
            (long long)cache.lookups(), (long long)differing);
        if (differing != 0 || rows == 0)
            std::exit(1);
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

// Every rate changes, so every row that is priced at all must be written again.
void changeAllRates()
{
    static int step = 0;
    DBUtil::myDatabase->execute(
        QStringLiteral("UPDATE Programm SET Stundenlohn = Stundenlohn %1 100").arg(++step % 2 ? '+' : '-'));
}

// The path as the entries are read and written one by one, each UPDATE its own commit.
qint64 repriceRowByRow(qint64 project)
{
    Database& db = *DBUtil::myDatabase;
    const auto rs =
        DBUtil::MySQLSelect(db, QStringLiteral("SELECT ROWID,* FROM Zeit WHERE ProjektID=%1").arg(project));
    qint64 written = 0;
    for (; rs && !rs->eof(); rs->moveNext()) {
        const qint64 dauer = rs->int64("Dauer");
        if (dauer <= 0)
            continue;
        qint64 rate = 0;
        qint64 pay = 0;
        try {
            pay = DBUtil::GetZeitKosten(dauer, rs->text("AppName"), rs->text("AppCreator"),
                                        rs->text("AppBundleID"), rs->boolean("Pause"), rs->boolean("Ignore"),
                                        rs->text("ProfilID"), rate);
        } catch (const RuntimeException&) {
            continue;
        }
        if (pay == rs->int64("Lohn") && rate == rs->int64("Stundenlohn"))
            continue;
        DBUtil::MySQLExecute(db, QStringLiteral("UPDATE Zeit SET Stundenlohn=%1, Lohn=%2 WHERE ROWID=%3")
                                     .arg(rate)
                                     .arg(pay)
                                     .arg(rs->int64(0)));
        written += !db.error();
    }
    return written;
}

// range(0): 0 the 200,000-entry project, 1 the project of about 500 entries.
void BM_RepriceOneTransaction(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    RepriceResult result;
    for (auto _ : state) {
        state.PauseTiming();
        changeAllRates();
        state.ResumeTiming();
        result = RepriceProjekt(project);
    }
    state.counters["timeRows"] = double(result.timeRows);
    state.counters["written"] = double(result.written);
}
BENCHMARK(BM_RepriceOneTransaction)
    ->ArgNames({"small"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->DisplayAggregatesOnly(true);

void BM_RepriceRowByRowAutocommit(benchmark::State& state)
{
    const qint64 project = projectOf(int(state.range(0)));
    if (state.range(0) == 0 && qEnvironmentVariableIntValue("KALUPTER_BENCH_SLOW") != 1) {
        state.SkipWithError("takes minutes on the big project; set KALUPTER_BENCH_SLOW=1");
        return;
    }
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        changeAllRates();
        state.ResumeTiming();
        written = repriceRowByRow(project);
    }
    state.counters["written"] = double(written);
}
BENCHMARK(BM_RepriceRowByRowAutocommit)
    ->ArgNames({"small"})
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);
// Once only: a single run takes minutes.
BENCHMARK(BM_RepriceRowByRowAutocommit)
    ->ArgNames({"small"})
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
