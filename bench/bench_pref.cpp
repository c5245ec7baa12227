// Duration texts are formatted for every visible row of the project window; the preference record is read
// once at start and written at every close of a project window.
#include "core/pref.h"
#include "core/util.h"
#include "framework/binarystream.h"

#include <benchmark/benchmark.h>

static void BM_FormatDauer(benchmark::State& state)
{
    const auto form = static_cast<qint32>(state.range(0));
    qint64 ticks = 3723 * 60 + 17;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Util::FormatDauer(ticks, form));
        ticks += 61;
    }
}
BENCHMARK(BM_FormatDauer)->DenseRange(0, 5);

static void BM_PrefRecordWrite(benchmark::State& state)
{
    pref p;
    p.geldvorher = QStringLiteral("CHF ");
    for (auto _ : state)
        benchmark::DoNotOptimize(p.recordBytes());
}
BENCHMARK(BM_PrefRecordWrite);

static void BM_PrefRecordRead(benchmark::State& state)
{
    const QByteArray bytes = pref().recordBytes();
    for (auto _ : state) {
        pref p;
        BinaryReader in(bytes);
        benchmark::DoNotOptimize(p.readRecord(in));
    }
}
BENCHMARK(BM_PrefRecordRead);

BENCHMARK_MAIN();
