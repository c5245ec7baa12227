// The window title as the program reads it once a second while titles are recorded: through the
// accessibility library (Util.CurrentWindowTitle: the system-wide element, three attribute names, three
// values and a string object, each made and given back), against the same walk straight on the backend, on an
// unchanged desktop and the one shared X connection. The library's walk may cost at most 100 microseconds and
// three times the direct walk; a million readings leave the object table at the size it started with.
//
// The benchmark brings its own desktop: Xvfb, openbox and an active xterm. Without them it says so and skips.
#include "benchmain.h"
#include "core/app.h"
#include "core/pref.h"
#include "core/util.h"
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"
#include "platform/sys/x11accessibility.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Xvfb, openbox and one active xterm for the whole run, with the accessibility library loaded on it.
struct Desktop {
    std::vector<std::unique_ptr<QProcess>> processes;
    QString error;
    QString expected;
    std::unique_ptr<App> app;

    QProcess* start(const QString& program, const QStringList& arguments, const QString& display = {})
    {
        auto process = std::make_unique<QProcess>();
        if (!display.isEmpty()) {
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display);
            process->setProcessEnvironment(env);
        }
        process->start(program, arguments);
        if (!process->waitForStarted(5000))
            return nullptr;
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    QString run(const QString& program, const QStringList& arguments, const QString& display)
    {
        QProcess* process = start(program, arguments, display);
        if (!process || !process->waitForFinished(15000))
            return {};
        return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    }

    void setUp()
    {
        for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                error = QStringLiteral("%1 is not installed; the benchmark is skipped").arg(program);
                return;
            }
        }
        QString display;
        for (int n = 150; n < 200 && display.isEmpty(); ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            const QString candidate = QStringLiteral(":%1").arg(n);
            if (!start(QStringLiteral("Xvfb"),
                       {candidate, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}))
                break;
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                QThread::msleep(50);
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                display = candidate;
        }
        if (display.isEmpty()) {
            error = QStringLiteral("Xvfb did not start");
            return;
        }
        start(QStringLiteral("openbox"), {}, display);
        QThread::msleep(500);
        start(QStringLiteral("xterm"), {"-title", "Angebot 2024 – Überarbeitung.odt", "-e", "sleep", "3600"},
              display);
        const QString window =
            run(QStringLiteral("xdotool"), {"search", "--sync", "--name", "^Angebot 2024"}, display);
        run(QStringLiteral("xdotool"), {"windowactivate", "--sync", window.section('\n', 0, 0)}, display);

        // Every X connection of this process goes to that display.
        qputenv("DISPLAY", display.toLocal8Bit());
        PluginHost& host = PluginHost::instance();
        if (!host.loadLibrary(PluginHost::pluginFolder() + QStringLiteral("/QVX_Accessibility_Plugin.so"))) {
            error = QStringLiteral("the accessibility library did not load");
            return;
        }
        host.freeze();
        app = std::make_unique<App>();
        app->pref = std::make_unique<pref>();
        app->pref->RecordTitle = true;
        expected = Util::CurrentWindowTitle();
        if (expected.isEmpty())
            error = QStringLiteral("the library reads no title of the active xterm");
    }

    void tearDown()
    {
        app.reset();
        for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000))
                (*it)->kill();
            (*it)->waitForFinished(3000);
        }
    }
};

Desktop desktop;

// The same walk straight on the backend, on the shared connection the library uses.
QString directWalk(X11Accessibility& ax)
{
    AXValue application, window, title;
    if (ax.attributeValue(AXElement::systemWide(), QStringLiteral("AXFocusedApplication"), &application) !=
            AXError::Success ||
        ax.attributeValue(application.get<AXElement>(), QStringLiteral("AXFocusedWindow"), &window) !=
            AXError::Success ||
        ax.attributeValue(window.get<AXElement>(), QStringLiteral("AXTitle"), &title) != AXError::Success)
        return {};
    return title.get<QString>();
}

std::vector<double>& directCosts()
{
    static std::vector<double> costs;
    return costs;
}

void BM_WindowTitle(benchmark::State& state)
{
    if (!desktop.error.isEmpty()) {
        state.SkipWithError(desktop.error.toUtf8().constData());
        return;
    }
    static X11Accessibility ax;
    const bool throughLibrary = state.range(0) != 0;
    if ((throughLibrary ? Util::CurrentWindowTitle() : directWalk(ax)) != desktop.expected) {
        state.SkipWithError("the two readers do not read the same title");
        return;
    }
    const double cpuBefore = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(throughLibrary ? Util::CurrentWindowTitle() : directWalk(ax));
    const double perRead = (cpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_read"] = perRead;
    if (!throughLibrary) {
        directCosts().push_back(perRead);
        state.SetLabel("direct walk on the backend");
        return;
    }
    std::vector<double> direct = directCosts();
    if (!direct.empty()) {
        std::nth_element(direct.begin(), direct.begin() + direct.size() / 2, direct.end());
        state.counters["times_the_direct_walk"] = perRead / direct[direct.size() / 2];
    }
    state.SetLabel("Util.CurrentWindowTitle through the library");
}
BENCHMARK(BM_WindowTitle)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A million readings, as in 278 hours of recording: every object made on the way is given back.
void BM_MillionReadingsKeepTheObjectTable(benchmark::State& state)
{
    if (!desktop.error.isEmpty()) {
        state.SkipWithError(desktop.error.toUtf8().constData());
        return;
    }
    const std::size_t before = Sys::liveHandles();
    for (auto _ : state)
        benchmark::DoNotOptimize(Util::CurrentWindowTitle());
    const std::size_t after = Sys::liveHandles();
    state.counters["live_handles_before"] = static_cast<double>(before);
    state.counters["live_handles_after"] = static_cast<double>(after);
    if (after != before)
        state.SkipWithError("the object table grew");
}
BENCHMARK(BM_MillionReadingsKeepTheObjectTable)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { desktop.setUp(); }, [] { desktop.tearDown(); });
}
