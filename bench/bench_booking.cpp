// The palette's one-second path: an update when nothing changed (engine alone, and with the palette's label
// refresh), and an update that books (close, price, insert, open) on a database of the standard size
// (a copy of KALUPTER_BENCH_DB, as run-bench.sh generates it) or a smaller one generated on the spot. The
// front application comes from a fake source, so no X server is involved.
#include "bench/benchmain.h"
#include "bench/gendb.h"
#include "benchsupport.h"
#include "core/dbutil.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "platform/frontprocess.h"
#include "tracking/booking.h"
#include "tracking/docpalette.h"
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {
// Two applications to switch between; the first has a row in the big project's profile.
class FakeFront : public FrontProcessSource {
public:
    FrontProcessInfo frontProcess() override { return second ? other : known; }
    QString frontWindowTitle() override { return {}; }
    FrontProcessInfo known;
    FrontProcessInfo other;
    bool second = false;
};

struct BenchData {
    QTemporaryDir temp;
    FakeFront* front = nullptr;

    BenchData()
    {
        installQuietSeams();
        const QString database = benchDatabase(temp, QStringLiteral("booking.db"), /*copy=*/true);
        auto db = openBenchDatabase(database);
        DBUtil::myDatabase = std::move(db);
        DBUtil::CurrentProjectID = QString::number(kBigProjectId);

        auto fake = std::make_unique<FakeFront>();
        front = fake.get();
        front->known = {true,
                        QStringLiteral("Firefox"),
                        QStringLiteral("APPL"),
                        QStringLiteral("????"),
                        QStringLiteral("org.mozilla.firefox"),
                        4242};
        const auto rs = DBUtil::myDatabase->select(
            QStringLiteral(
                "SELECT AppName, AppBundleID FROM Programm WHERE ProfilID = ? AND AppBundleID <> '' "
                "ORDER BY ROWID LIMIT 1"),
            {DBUtil::CurrentProfilID().toLongLong()});
        if (rs && !rs->eof()) {
            front->known.name = rs->text(0);
            front->known.bundleId = rs->text(1);
        }
        front->other = {true,
                        QStringLiteral("Unbekannt"),
                        QStringLiteral("APPL"),
                        QStringLiteral("????"),
                        QStringLiteral("org.example.Unbekannt"),
                        4343};
        FrontProcessSource::install(std::move(fake));
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

void BM_UpdateNothingChanged(benchmark::State& state)
{
    data().front->second = false;
    Booking booking;
    booking.update(false); // opens the slice
    for (auto _ : state)
        benchmark::DoNotOptimize(booking.update(false));
    booking.savefile();
}
BENCHMARK(BM_UpdateNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_PaletteUpdateNothingChanged(benchmark::State& state)
{
    data().front->second = false;
    DocPalette palette;
    palette.setPrjname(QStringLiteral("Sanierung Stadtbibliothek (Basisprofil)"));
    palette.update(false);
    for (auto _ : state)
        palette.update(false);
    palette.savefile();
}
BENCHMARK(BM_PaletteUpdateNothingChanged)->Unit(benchmark::kMicrosecond);

// Every update sees the other application: one slice is priced and inserted, the next one looked up.
void BM_UpdateBooks(benchmark::State& state)
{
    Booking booking;
    booking.update(false);
    for (auto _ : state) {
        data().front->second = !data().front->second;
        booking.update(false);
    }
    booking.savefile();
    state.counters["rows"] = double(state.iterations());
}
BENCHMARK(BM_UpdateBooks)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data(); }, [] { DBUtil::myDatabase.reset(); });
}
