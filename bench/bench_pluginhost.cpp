// The plug-in host: a bound member call against a direct call of the same function and against looking the
// declaration up at every call; creating and releasing an object of a plug-in class; loading the libraries.
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/sys/syshandles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

namespace {

using namespace Qt::StringLiterals;

const QString kAdd = "ProbeQVX.Add(a as integer, b as Integer = 2) as integer"_L1;

class QuietLog : public SystemLog {
public:
    void writeLine(Level, const QString&) override {}
};

// The probe library in a folder of its own (with the program's own plug-ins beside it when they are built).
QString probeFolder()
{
    static QTemporaryDir dir;
    static bool filled = false;
    if (!filled) {
        QFile::copy(KALUPTER_PROBE_PLUGINS "/QVX_Probe_Plugin.so"_L1, dir.filePath("QVX_Probe_Plugin.so"_L1));
        const QDir plugins(QStringLiteral(KALUPTER_PLUGIN_DIR));
        for (const QString& file : plugins.entryList({"QVX_*_Plugin.so"_L1}, QDir::Files))
            QFile::copy(plugins.filePath(file), dir.filePath(file));
        filled = true;
    }
    return dir.path();
}

PluginHost& loadedHost()
{
    static bool loaded = false;
    PluginHost& host = PluginHost::instance();
    if (!loaded) {
        SystemLog::install(std::make_unique<QuietLog>());
        host.loadFolder(probeFolder());
        loaded = true;
    }
    return host;
}

void BM_CallDirect(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    ZorvaObject object = host.newInstance(u"ProbeQVX");
    auto direct = reinterpret_cast<std::int32_t (*)(ZorvaObject, std::int32_t, std::int32_t)>(
        host.findMember(kAdd)->function);
    benchmark::DoNotOptimize(direct);
    std::int32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = direct(object, n & 0xFF, 3));
    Sys::release(object);
}
BENCHMARK(BM_CallDirect);

void BM_CallBound(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    ZorvaObject object = host.newInstance(u"ProbeQVX");
    const auto add = host.Method<std::int32_t(ZorvaObject, std::int32_t, std::int32_t)>(kAdd);
    std::int32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = add(object, n & 0xFF, 3));
    Sys::release(object);
}
BENCHMARK(BM_CallBound);

void BM_CallBoundWithDefault(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    ZorvaObject object = host.newInstance(u"ProbeQVX");
    const auto add = host.Method<std::int32_t(ZorvaObject, std::int32_t, std::int32_t)>(kAdd);
    std::int32_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(n = add(object, n & 0xFF));
    Sys::release(object);
}
BENCHMARK(BM_CallBoundWithDefault);

// The naive way: the declaration is looked up and checked at every call.
void BM_CallLookedUpEachTime(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    ZorvaObject object = host.newInstance(u"ProbeQVX");
    std::int32_t n = 0;
    for (auto _ : state) {
        const auto add = host.Method<std::int32_t(ZorvaObject, std::int32_t, std::int32_t)>(kAdd);
        benchmark::DoNotOptimize(n = add(object, n & 0xFF, 3));
    }
    Sys::release(object);
}
BENCHMARK(BM_CallLookedUpEachTime);

void BM_ObjectCreateRelease(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    const PluginClass* cls = host.findClass(u"ProbeQVX");
    benchmark::DoNotOptimize(cls);
    for (auto _ : state) {
        ZorvaObject object = host.newInstance(cls);
        benchmark::DoNotOptimize(object);
        Sys::release(object);
    }
}
BENCHMARK(BM_ObjectCreateRelease);

// The naive way: the class is looked up by name for each object.
void BM_ObjectCreateReleaseByName(benchmark::State& state)
{
    PluginHost& host = loadedHost();
    for (auto _ : state) {
        ZorvaObject object = host.newInstance(u"ProbeQVX");
        benchmark::DoNotOptimize(object);
        Sys::release(object);
    }
}
BENCHMARK(BM_ObjectCreateReleaseByName);

// What plug-in code does: create by class name through the entry point, then give the reference back.
void BM_ObjectCreateReleaseByEntryPoint(benchmark::State& state)
{
    loadedHost();
    auto create = reinterpret_cast<PluginNewInstanceFunc>(PluginHost::resolve("PluginNewInstance"));
    auto unlock = reinterpret_cast<ZorvaLockObjectFunc>(PluginHost::resolve("ZorvaUnlockObject"));
    for (auto _ : state) {
        ZorvaObject object = create("ProbeQVX");
        benchmark::DoNotOptimize(object);
        unlock(object);
    }
}
BENCHMARK(BM_ObjectCreateReleaseByEntryPoint);

// Loading every library of the folder: dlopen, the entry point, registration. Each round unloads again.
void BM_LoadLibraries(benchmark::State& state)
{
    loadedHost();
    PluginHost& host = PluginHost::instance();
    const QString folder = probeFolder();
    for (auto _ : state) {
        state.PauseTiming();
        host.resetForTesting();
        state.ResumeTiming();
        benchmark::DoNotOptimize(host.loadFolder(folder));
    }
    state.counters["libraries"] = static_cast<double>(host.libraries().size());
}
BENCHMARK(BM_LoadLibraries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
