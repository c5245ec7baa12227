// The palette samples the front application every second for hours. One sample when nothing changed (taking
// in the desktop's events plus the comparison with the last sample) must stay far below 100 microseconds of
// CPU; a sample after a change reads everything again; the way simple trackers do it, spawning xdotool once a
// second, is measured in the same run for comparison.
//
// The benchmark brings its own desktop: Xvfb, openbox and an active xterm. Without them it says so and skips.
#include "platform/sys/x11accessibility.h"
#include "platform/x11frontprocess.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Compares the CPU time of reading the front application and its title over X11 with that of
// starting xdotool for the same kind of question. Each benchmark first asks for the shared
// desktop, which is started on the first request and exports DISPLAY, and skips when that failed.
// It then takes the process's CPU time before and after its loop and divides the difference by the
// iterations. The results go into static lists that later benchmarks turn into ratios, so the
// benchmarks must stay registered with the direct readings ahead of the ones compared with them.
extern char** environ;

namespace {

// Walks PATH entry by entry. With "/usr/bin:/bin" the first end is 8 and start becomes 9; then
// find gives npos, min cuts it to the length 13, and start becomes 14, which ends the loop.
bool inPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is used. posix_spawnp needs the closing null pointer.
std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Starts a program in the background with its output thrown away; extraFd becomes its fd 3.
pid_t spawn(std::vector<std::string> args, int extraFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps fd 3 although the
    // pipe itself was opened with O_CLOEXEC.
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    auto argv = argvOf(args);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno. A failed start becomes -1,
    // which the callers and the destructor of Desktop take as "no process".
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program to its end, the way a simple tracker shells out: its standard output.
std::string capture(std::vector<std::string> args)
{
    int fds[2];
    // A failed pipe or a failed start gives an empty string, the same as a program that printed
    // nothing.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto argv = argvOf(args);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent has to give up its own write end before it reads, or the read below would wait
    // forever for an end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // A read broken off by a signal (EINTR) is tried again; end of file or another error ends
        // the loop.
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                out.append(buffer, static_cast<size_t>(n));
        }
        // Waiting for the child does more than prevent a zombie: its CPU time is added to
        // RUSAGE_CHILDREN only once it has been waited for, and cpuSeconds depends on that.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
    return out;
}

// CPU seconds of this process and of its finished children.
double cpuSeconds()
{
    // User and system time together: 1 s and 250000 us of user time plus 0 s and 500000 us of
    // system time make 1.75.
    auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    // Xvfb, openbox and xterm are still running while the benchmarks measure, so their CPU time is
    // not part of the children's sum.
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

// Xvfb, openbox and one active xterm for the whole run.
class Desktop {
public:
    static Desktop& get()
    {
        // Built on the first call and destroyed at the end of the program, so the benchmarks share
        // one set of processes and one outcome, good or bad.
        static Desktop desktop;
        return desktop;
    }
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }

    ~Desktop()
    {
        // The clients go before the server they are connected to. The check for a positive pid
        // matters: kill with -1 would signal every process this user may signal.
        for (pid_t pid : {xterm_, wm_, xvfb_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        }
    }

private:
    Desktop()
    {
        // xdotool and xprop are needed here too, to find and activate the window and to see the
        // window manager arrive.
        for (const char* program : {"Xvfb", "openbox", "xterm", "xdotool", "xprop"}) {
            if (!inPath(program)) {
                error_ = std::string(program) + " is not installed; the sampling benchmark is skipped";
                return;
            }
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return;
        }
        // With -displayfd the server picks a free display number itself and writes it, followed by
        // a newline, to fd 3. No fixed number can collide with a running display.
        xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The number may arrive in pieces, so reading goes on until the newline. Each wait lasts
        // at most 15 seconds; if the server dies, its end of the pipe closes and read returns 0.
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char c[32];
            const ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (xvfb_ < 0 || number.empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        // "99\n" becomes ":99". DISPLAY must be set before the next programs start, because they
        // inherit it through environ.
        display_ = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", display_.c_str(), 1);

        wm_ = spawn({"openbox", "--sm-disable"});
        // A window manager following the EWMH standard sets this property on the root window when
        // it takes over. Until then xprop prints no window id.
        if (!waitFor([] {
                return capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                       std::string::npos;
            })) {
            error_ = "openbox did not take over the display";
            return;
        }
        xterm_ = spawn({"xterm", "-class", "KalBench", "-title", "bench-window", "-e", "sleep", "3600"});
        std::string window;
        // The result of waitFor can be ignored, since a timeout leaves window empty and that is
        // checked below.
        waitFor([&] {
            window = capture({"xdotool", "search", "--onlyvisible", "--name", "^bench-window$"});
            return !window.empty();
        });
        // xdotool prints one window id per line; the first is kept, without its newline, so that
        // it can serve as an argument and be searched for below.
        window = window.substr(0, window.find('\n'));
        if (window.empty()) {
            error_ = "the xterm did not show";
            return;
        }
        capture({"xdotool", "windowactivate", "--sync", window});
        // Asks again instead of relying on the activation, because the benchmarks read whatever
        // window is active.
        if (capture({"xdotool", "getactivewindow"}).find(window) == std::string::npos)
            error_ = "the xterm could not be made active";
    }

    template <class F> static bool waitFor(F condition)
    {
        // Up to 100 tries with 100 ms between them: about 10 seconds of sleeping, plus the time
        // the condition itself takes.
        for (int i = 0; i < 100; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Empty means the desktop is usable; the constructor reports a failure by filling it, and the
    // benchmarks pass it on as the reason for skipping.
    std::string error_;
    std::string display_;
    pid_t xvfb_ = -1, wm_ = -1, xterm_ = -1;
};

// CPU microseconds per sample of every repetition, for the comparison that follows.
std::vector<double>& xcbSampleCosts()
{
    static std::vector<double> costs;
    return costs;
}
std::vector<double>& fullReadCosts()
{
    static std::vector<double> costs;
    return costs;
}

// Takes a copy because it sorts. {3, 1, 2, 10} becomes 1, 2, 3, 10 and gives (2 + 3) / 2 = 2.5. An
// empty list gives 0, which the callers read as "nothing measured".
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The pid is left out, so two processes of the same application count as no change.
bool sameApplication(const FrontProcessInfo& a, const FrontProcessInfo& b)
{
    return a.macCreator == b.macCreator && a.bundleId == b.bundleId && a.name == b.name;
}

void BM_SampleUnchanged(benchmark::State& state)
{
    Desktop& desktop = Desktop::get();
    if (!desktop.ready()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    X11FrontProcessSource source(
        std::make_shared<X11Connection>(QByteArray::fromStdString(desktop.display())));
    const FrontProcessInfo first = source.frontProcess(); // opens the connection, reads the desktop files
    if (!first.valid || first.pid <= 0) {
        state.SkipWithError("the active xterm is not seen");
        return;
    }
    const bool withTitle = state.range(0) != 0;
    FrontProcessInfo last = first;
    QString lastTitle;
    // Taken after the first read, so that connecting and reading the desktop files stay out of the
    // cost per sample.
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        FrontProcessInfo sample = source.frontProcess();
        bool changed = !sameApplication(sample, last);
        if (withTitle) {
            QString title = source.frontWindowTitle();
            changed = changed || title != lastTitle;
            lastTitle = std::move(title);
        }
        benchmark::DoNotOptimize(changed);
        last = std::move(sample);
    }
    // 0.02 CPU seconds over 1000 iterations are 20 microseconds per sample.
    const double perSample = (cpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_sample"] = perSample;
    // The xdotool comparison uses the plain sample as its base; runs that also read the title
    // would raise that base.
    if (!withTitle)
        xcbSampleCosts().push_back(perSample);
    state.SetLabel((withTitle ? "xcb, front process and title: " : "xcb, front process: ") +
                   first.bundleId.toStdString());
}
BENCHMARK(BM_SampleUnchanged)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// What a sample costs when the desktop changed: everything is read again, the application named anew.
void BM_SampleAfterAChange(benchmark::State& state)
{
    Desktop& desktop = Desktop::get();
    if (!desktop.ready()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    // Shared by the iterations, so a new source does not mean a new connection to the server.
    auto connection = std::make_shared<X11Connection>(QByteArray::fromStdString(desktop.display()));
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        // A fresh source knows nothing yet: it watches the desktop and reads the front window.
        X11FrontProcessSource source(connection);
        benchmark::DoNotOptimize(source.frontProcess());
    }
    const double perSample = (cpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_sample"] = perSample;
    fullReadCosts().push_back(perSample);
}
BENCHMARK(BM_SampleAfterAChange)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Filled by the runs with argument 0 and read by those with argument 1, which are registered after
// them.
std::vector<double>& directTitleCosts()
{
    static std::vector<double> costs;
    return costs;
}

// The title as the accessibility layer reads it (desktop -> focused application -> its focused window ->
// title) against the sampler's own reader, on an unchanged desktop and one shared connection: the walk
// answers from the same cache, so it may cost only a small multiple of the direct read.
void BM_TitleUnchanged(benchmark::State& state)
{
    Desktop& desktop = Desktop::get();
    if (!desktop.ready()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    auto connection = std::make_shared<X11Connection>(QByteArray::fromStdString(desktop.display()));
    X11FrontProcessSource source(connection);
    X11Accessibility ax(connection);
    const QString expected = source.frontWindowTitle();
    const bool walk = state.range(0) != 0;
    // Each step needs the element found by the one before. A failure anywhere gives an empty
    // title, which cannot equal the non-empty expected one.
    auto walkTitle = [&ax] {
        AXValue app, window, title;
        if (ax.attributeValue(AXElement::systemWide(), QStringLiteral("AXFocusedApplication"), &app) !=
                AXError::Success ||
            ax.attributeValue(app.get<AXElement>(), QStringLiteral("AXFocusedWindow"), &window) !=
                AXError::Success ||
            ax.attributeValue(window.get<AXElement>(), QStringLiteral("AXTitle"), &title) != AXError::Success)
            return QString();
        return title.get<QString>();
    };
    // Makes sure both readers give the same answer before their costs are compared. It also runs
    // the walk once ahead of the measurement.
    if (expected.isEmpty() || walkTitle() != expected) {
        state.SkipWithError("the active xterm's title is not seen the same way by both readers");
        return;
    }
    const double cpuBefore = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk ? walkTitle() : source.frontWindowTitle());
    const double perRead = (cpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_read"] = perRead;
    if (!walk) {
        directTitleCosts().push_back(perRead);
        state.SetLabel("direct reader");
        return;
    }
    // Stays 0 when the direct reader was not run, for instance because of a benchmark filter; the
    // ratio is then left out.
    const double direct = median(directTitleCosts());
    if (direct > 0)
        state.counters["times_the_direct_reader"] = perRead / direct;
    state.SetLabel("accessibility walk");
}
BENCHMARK(BM_TitleUnchanged)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_SampleBySpawningXdotool(benchmark::State& state)
{
    Desktop& desktop = Desktop::get();
    if (!desktop.ready()) {
        state.SkipWithError(desktop.error().c_str());
        return;
    }
    const double cpuBefore = cpuSeconds();
    // capture waits for xdotool to finish, so the cost of starting and running it is in the
    // children's time when the loop ends.
    for (auto _ : state)
        benchmark::DoNotOptimize(capture({"xdotool", "getactivewindow", "getwindowname", "getwindowpid"}));
    const double perSample = (cpuSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_sample"] = perSample;
    const double xcb = median(xcbSampleCosts());
    const double fullRead = median(fullReadCosts());
    // Both medians are divisors, so the comparison is dropped unless both earlier benchmarks left
    // results.
    if (xcb > 0 && fullRead > 0) {
        const double ratio = perSample / xcb;
        state.counters["times_the_xcb_sample"] = ratio;
        state.counters["times_a_full_xcb_read"] = perSample / fullRead;
        // Adding 0.5 before the cast rounds to the nearest whole number: 149.6 becomes 150.1 and
        // then 150.
        state.SetLabel("spawning xdotool costs " + std::to_string(static_cast<long long>(ratio + 0.5)) +
                       "x the CPU of one unchanged xcb sample, " +
                       std::to_string(static_cast<long long>(perSample / fullRead + 0.5)) +
                       "x that of a full read");
    }
}
// The fixed count keeps the library from searching for one itself, so a repetition starts exactly
// 300 processes.
BENCHMARK(BM_SampleBySpawningXdotool)
    ->Iterations(300)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
