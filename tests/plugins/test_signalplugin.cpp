// The signal plug-in loaded as the program loads it, each case in a child process of its own: the POSIX
// actions, flags and traces it leaves are the child's, and a fault can end the child.
#include "fakehost.h"
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The signal library as the child sees it: loaded against the test host, members found by declaration.
class SignalLibrary {
public:
    explicit SignalLibrary(double version = 2016.0)
    {
        host.version = version;
        loadPlugin("QVX_Signal_Plugin.so")(FakeHost::resolve);
        check(host.classes.size() == 1, "one class registered");
        record = host.classes.at(0);
        SetEventHandler = member<bool (*)(ZorvaObject, std::int32_t, bool)>("SetEventHandler(");
        Close = member<void (*)(ZorvaObject)>("Close");
        IsFlagSet = member<bool (*)(std::int32_t)>("IsFlagSet(");
        ClearFlags = member<void (*)()>("ClearFlags");
        ClearFlag = member<void (*)(std::int32_t)>("ClearFlag(");
        ClearStacktrace = member<void (*)(std::int32_t)>("ClearStacktrace(");
        QueryStacktrace = member<ZorvaArray (*)(std::int32_t, std::int32_t)>("QueryStacktrace(");
        SetFlagHandler = member<bool (*)(std::int32_t, bool)>("SetFlagHandler(");
        SignalStatus = member<std::int32_t (*)(std::int32_t)>("SignalStatus(");
        SetDefaultHandler = member<bool (*)(std::int32_t)>("SetDefaultHandler(");
        SetIgnore = member<bool (*)(std::int32_t)>("SetIgnore(");
        SendSignalToSelf = member<bool (*)(std::int32_t)>("SendSignalToSelf(");
        SendSignal = member<bool (*)(std::int32_t, std::int32_t)>("SendSignal(");
    }

    // A new object whose Signal event counts arrivals.
    ZorvaObject newHandlerObject(bool withEvent = true)
    {
        ZorvaObject object = host.newObject("SignalHandlerQVX");
        if (withEvent)
            host.setEventHandler(object, eventId(), onSignal);
        return object;
    }

    ZorvaWord eventId() const
    {
        const auto* event = reinterpret_cast<const ZorvaWord*>(record->events);
        return event[1];
    }

    std::vector<std::string> trace(int signal, int skip)
    {
        std::vector<std::string> texts;
        ZorvaArray array = QueryStacktrace(signal, skip);
        check(array != nullptr, "QueryStacktrace gives an array");
        for (ZorvaString item : reinterpret_cast<FakeArray*>(array)->items) {
            check(FakeHost::encoding(item) == kZorvaEncodingUTF8, "trace texts are UTF-8");
            texts.push_back(FakeHost::text(item));
        }
        return texts;
    }

    static void check(bool condition, const std::string& what)
    {
        if (!condition) {
            std::fprintf(stderr, "FAILED: %s\n", what.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    // Arrivals of the Signal event per signal number, and the object of the last one.
    static inline std::atomic<int> events[65];
    static inline std::atomic<ZorvaObject> lastObject{nullptr};

    FakeHost& host = FakeHost::instance();
    ZorvaclassDefinition* record;
    bool (*SetEventHandler)(ZorvaObject, std::int32_t, bool);
    void (*Close)(ZorvaObject);
    bool (*IsFlagSet)(std::int32_t);
    void (*ClearFlags)();
    void (*ClearFlag)(std::int32_t);
    void (*ClearStacktrace)(std::int32_t);
    ZorvaArray (*QueryStacktrace)(std::int32_t, std::int32_t);
    bool (*SetFlagHandler)(std::int32_t, bool);
    std::int32_t (*SignalStatus)(std::int32_t);
    bool (*SetDefaultHandler)(std::int32_t);
    bool (*SetIgnore)(std::int32_t);
    bool (*SendSignalToSelf)(std::int32_t);
    bool (*SendSignal)(std::int32_t, std::int32_t);

private:
    static void onSignal(ZorvaObject object, std::int32_t n)
    {
        lastObject = object;
        if (n >= 0 && n <= 64)
            ++events[n];
    }

    template <typename F> F member(const char* declarationStart)
    {
        const std::size_t stride = record->layout == 9 ? kZorvaOldMethodWords : 6;
        for (auto [table, count] : {std::pair{record->methods, record->methodCount},
                                    std::pair{record->sharedMethods, record->sharedMethodCount}}) {
            const auto* words = reinterpret_cast<const ZorvaWord*>(table);
            for (ZorvaWord i = 0; i < count; ++i) {
                const char* declaration = reinterpret_cast<const char*>(words[i * stride + 2]);
                if (std::strncmp(declaration, declarationStart, std::strlen(declarationStart)) == 0 &&
                    (declarationStart[std::strlen(declarationStart) - 1] == '(' ||
                     declaration[std::strlen(declarationStart)] == 0))
                    return reinterpret_cast<F>(words[i * stride]);
            }
        }
        check(false, std::string("member ") + declarationStart);
        return nullptr;
    }
};

#define CHILD_CHECK(condition) SignalLibrary::check((condition), #condition)

// Runs the case in a fresh process image; it passes when the child ends with exit code 0.
void inChild(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

struct StatusStep {
    enum Action { None, Ignore, Event, Flag, Default } action;
    std::int32_t status;
};

TEST(SignalPlugin, SignalStatusFollowsEachInstalledAction)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        const StatusStep steps[] = {{StatusStep::None, 1}, {StatusStep::Ignore, 2}, {StatusStep::Event, 3},
                                    {StatusStep::Flag, 4}, {StatusStep::Event, 3},  {StatusStep::Default, 1},
                                    {StatusStep::Flag, 4}, {StatusStep::Ignore, 2}, {StatusStep::Default, 1}};
        for (const StatusStep& step : steps) {
            switch (step.action) {
            case StatusStep::None:
                break;
            case StatusStep::Ignore:
                CHILD_CHECK(library.SetIgnore(SIGUSR2));
                break;
            case StatusStep::Event:
                CHILD_CHECK(library.SetEventHandler(object, SIGUSR2, false));
                break;
            case StatusStep::Flag:
                CHILD_CHECK(library.SetFlagHandler(SIGUSR2, false));
                break;
            case StatusStep::Default:
                CHILD_CHECK(library.SetDefaultHandler(SIGUSR2));
                break;
            }
            SignalLibrary::check(library.SignalStatus(SIGUSR2) == step.status,
                                 "status " + std::to_string(step.status));
        }
        // A handler that other code installed counts as an event handler; a failed read gives 0.
        ::signal(SIGWINCH, [](int) {});
        CHILD_CHECK(library.SignalStatus(SIGWINCH) == 3);
        CHILD_CHECK(library.SignalStatus(0) == 0);
    });
}

TEST(SignalPlugin, BadIndexesRaiseOutOfBoundsAndChangeNothing)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        struct Call {
            const char* member;
            std::function<std::int64_t(std::int32_t)> call;
        };
        const Call calls[] = {
            {"SetEventHandler", [&](std::int32_t i) { return library.SetEventHandler(object, i, true); }},
            {"SetFlagHandler", [&](std::int32_t i) { return library.SetFlagHandler(i, true); }},
            {"SetDefaultHandler", [&](std::int32_t i) { return library.SetDefaultHandler(i); }},
            {"SetIgnore", [&](std::int32_t i) { return library.SetIgnore(i); }},
            {"SignalStatus", [&](std::int32_t i) { return library.SignalStatus(i); }},
            {"IsFlagSet", [&](std::int32_t i) { return library.IsFlagSet(i); }},
            {"ClearFlag", [&](std::int32_t i) { return (library.ClearFlag(i), 0); }},
            {"ClearStacktrace", [&](std::int32_t i) { return (library.ClearStacktrace(i), 0); }},
            {"QueryStacktrace", [&](std::int32_t i) { return library.QueryStacktrace(i, 0) != nullptr; }},
        };
        for (const Call& c : calls)
            for (std::int32_t index : {-1, 64, INT32_MAX, INT32_MIN}) {
                library.host.raised.clear();
                CHILD_CHECK(c.call(index) == 0);
                CHILD_CHECK(library.host.raised.size() == 1);
                const std::string expected = std::string("Parameter signalIndex to method ") + c.member +
                                             (index < 0 ? " is too small" : " is too big") +
                                             ". Range is 0 to 63, but value is " + std::to_string(index) +
                                             ".";
                SignalLibrary::check(library.host.raised[0].message == expected, expected);
                CHILD_CHECK(library.host.raised[0].className == "OutOfBoundsException");
            }
        CHILD_CHECK(library.host.object(object)->references == 1);
        // Signals the C library keeps for itself cannot be changed: false, and no object is stored.
        library.host.raised.clear();
        for (int taken : {32, 33, SIGKILL})
            CHILD_CHECK(!library.SetEventHandler(object, taken, false));
        CHILD_CHECK(library.host.raised.empty());
        CHILD_CHECK(library.host.object(object)->references == 1);
    });
}

TEST(SignalPlugin, FlagsRecordArrivalsUntilCleared)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        CHILD_CHECK(library.SetFlagHandler(SIGUSR1, false));
        CHILD_CHECK(library.SetEventHandler(object, SIGUSR2, false));
        CHILD_CHECK(library.SetEventHandler(object, 40, false)); // above 31: recorded, no event
        CHILD_CHECK(!library.IsFlagSet(SIGUSR1));
        for (int signal : {SIGUSR1, SIGUSR2, 40})
            CHILD_CHECK(library.SendSignalToSelf(signal));
        for (int signal : {SIGUSR1, SIGUSR2, 40})
            CHILD_CHECK(library.IsFlagSet(signal));
        CHILD_CHECK(SignalLibrary::events[SIGUSR1] == 0);
        CHILD_CHECK(SignalLibrary::events[SIGUSR2] == 1);
        CHILD_CHECK(SignalLibrary::events[40] == 0);
        library.ClearFlag(SIGUSR1);
        CHILD_CHECK(!library.IsFlagSet(SIGUSR1));
        CHILD_CHECK(library.IsFlagSet(SIGUSR2));
        library.ClearFlags();
        for (int signal = 0; signal < 64; ++signal)
            CHILD_CHECK(!library.IsFlagSet(signal));
        // The flag handler starts with a cleared flag; an object stored for the signal gets no event
        // meanwhile.
        CHILD_CHECK(library.SendSignalToSelf(SIGUSR2));
        CHILD_CHECK(library.SetFlagHandler(SIGUSR2, false));
        CHILD_CHECK(!library.IsFlagSet(SIGUSR2));
        CHILD_CHECK(library.SendSignalToSelf(SIGUSR2));
        CHILD_CHECK(SignalLibrary::events[SIGUSR2] == 2);
        // One reference for the slot of SIGUSR2; signal 40 has no slot.
        CHILD_CHECK(library.host.object(object)->references == 2);
    });
}

TEST(SignalPlugin, InstalledActionKeepsTheMaskAndRunsOnTheAlternateStack)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        struct sigaction before {};
        before.sa_handler = SIG_IGN;
        sigemptyset(&before.sa_mask);
        sigaddset(&before.sa_mask, SIGHUP);
        before.sa_flags = SA_NODEFER | SA_RESETHAND;
        ::sigaction(SIGUSR1, &before, nullptr);
        CHILD_CHECK(library.SetEventHandler(object, SIGUSR1, false));
        struct sigaction now {};
        ::sigaction(SIGUSR1, nullptr, &now);
        CHILD_CHECK((now.sa_flags & (SA_SIGINFO | SA_RESTART | SA_ONSTACK)) ==
                    (SA_SIGINFO | SA_RESTART | SA_ONSTACK));
        CHILD_CHECK(!(now.sa_flags & (SA_NODEFER | SA_RESETHAND)));
        CHILD_CHECK(sigismember(&now.sa_mask, SIGHUP));
        CHILD_CHECK(sigismember(&now.sa_mask, SIGUSR1));
        CHILD_CHECK(library.SetDefaultHandler(SIGUSR1));
        ::sigaction(SIGUSR1, nullptr, &now);
        CHILD_CHECK(now.sa_handler == SIG_DFL);
        CHILD_CHECK(sigismember(&now.sa_mask, SIGHUP));
        CHILD_CHECK(!sigismember(&now.sa_mask, SIGUSR1));
        CHILD_CHECK(library.host.object(object)->references == 1);
    });
}

__attribute__((noinline)) void arriveWithTrace(SignalLibrary& library, int signal)
{
    CHILD_CHECK(library.SendSignalToSelf(signal));
}

TEST(SignalPlugin, TracesDescribeTheLastArrival)
{
    inChild([] {
        SignalLibrary library;
        CHILD_CHECK(library.trace(SIGUSR1, 0).empty());
        CHILD_CHECK(library.SetFlagHandler(SIGUSR1, true));
        arriveWithTrace(library, SIGUSR1);
        const auto all = library.trace(SIGUSR1, 0);
        CHILD_CHECK(all.size() >= 4 && all.size() <= 128);
        for (const auto& text : all)
            CHILD_CHECK(!text.empty());
        CHILD_CHECK(library.trace(SIGUSR1, -5) == all);
        const auto skipped = library.trace(SIGUSR1, 2);
        CHILD_CHECK(skipped == std::vector<std::string>(all.begin() + 2, all.end()));
        CHILD_CHECK(library.trace(SIGUSR1, static_cast<int>(all.size())).empty());
        CHILD_CHECK(library.trace(SIGUSR1, static_cast<int>(all.size()) - 1).size() == 1);
        library.ClearStacktrace(SIGUSR1);
        CHILD_CHECK(library.trace(SIGUSR1, 0).empty());
        // A new arrival brings a trace back; one without the wish discards it.
        arriveWithTrace(library, SIGUSR1);
        CHILD_CHECK(library.trace(SIGUSR1, 0).size() == all.size());
        CHILD_CHECK(library.SetFlagHandler(SIGUSR1, false));
        arriveWithTrace(library, SIGUSR1);
        CHILD_CHECK(library.trace(SIGUSR1, 0).empty());
        CHILD_CHECK(library.trace(SIGUSR2, 0).empty());
        // The strings handed out are the array's: each was given back after the insert.
        const int strings = library.host.liveStrings;
        CHILD_CHECK(library.SetFlagHandler(SIGUSR1, true));
        arriveWithTrace(library, SIGUSR1);
        auto* array = reinterpret_cast<FakeArray*>(library.QueryStacktrace(SIGUSR1, 0));
        CHILD_CHECK(library.host.liveStrings == strings + static_cast<int>(array->items.size()));
        for (ZorvaString item : array->items)
            CHILD_CHECK(reinterpret_cast<const ZorvaWord*>(item)[0] == 1);
    });
}

TEST(SignalPlugin, TheInterruptedCodeKeepsErrno)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        CHILD_CHECK(library.SetEventHandler(object, SIGUSR1, true));
        CHILD_CHECK(library.SetFlagHandler(SIGUSR2, true));
        for (int signal : {SIGUSR1, SIGUSR2}) {
            errno = ENOTRECOVERABLE;
            ::raise(signal);
            CHILD_CHECK(errno == ENOTRECOVERABLE);
            CHILD_CHECK(library.IsFlagSet(signal));
        }
    });
}

TEST(SignalPlugin, ASecondObjectTakesTheSlot)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject first = library.newHandlerObject();
        ZorvaObject second = library.newHandlerObject();
        CHILD_CHECK(library.SetEventHandler(first, SIGUSR1, false));
        CHILD_CHECK(library.host.object(first)->references == 2);
        // The same object again keeps exactly one reference for the slot.
        CHILD_CHECK(library.SetEventHandler(first, SIGUSR1, false));
        CHILD_CHECK(library.host.object(first)->references == 2);
        CHILD_CHECK(library.SetEventHandler(second, SIGUSR1, false));
        CHILD_CHECK(library.host.object(first)->references == 1);
        CHILD_CHECK(library.host.object(second)->references == 2);
        ::raise(SIGUSR1);
        CHILD_CHECK(SignalLibrary::events[SIGUSR1] == 1);
        CHILD_CHECK(SignalLibrary::lastObject.load() == second);
        // Ignoring the signal gives the slot up.
        CHILD_CHECK(library.SetIgnore(SIGUSR1));
        CHILD_CHECK(library.host.object(second)->references == 1);
    });
}

TEST(SignalPlugin, CloseGivesBackTheReferenceOfEverySlot)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        const int hooked[] = {SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGTERM};
        for (int signal : hooked)
            CHILD_CHECK(library.SetEventHandler(object, signal, false));
        CHILD_CHECK(library.host.object(object)->references == 8);
        library.Close(object);
        CHILD_CHECK(library.host.object(object)->references == 1);
        for (int signal : {SIGTERM, SIGTRAP}) {
            ::raise(signal);
            CHILD_CHECK(library.IsFlagSet(signal));
            CHILD_CHECK(SignalLibrary::events[signal] == 0);
            CHILD_CHECK(library.SignalStatus(signal) == 3);
        }
    });
}

TEST(SignalPlugin, SendSignalReachesOnlyOneProcess)
{
    inChild([] {
        SignalLibrary library;
        // Signal 0 only asks whether the target exists: 0 and -1 would name the group or all our processes.
        for (int pid : {0, -1, -2})
            CHILD_CHECK(!library.SendSignal(pid, 0));
        CHILD_CHECK(library.SendSignal(::getpid(), 0));
        CHILD_CHECK(!library.SendSignal(::getpid(), 999));
        CHILD_CHECK(library.SetFlagHandler(SIGUSR1, false));
        CHILD_CHECK(library.SendSignal(::getpid(), SIGUSR1));
        CHILD_CHECK(library.IsFlagSet(SIGUSR1));
    });
}

TEST(SignalPlugin, TheOldLayoutStillRaisesTheEvent)
{
    inChild([] {
        SignalLibrary library(2011.4);
        CHILD_CHECK(library.host.registeredLayouts.at(0) == 9);
        CHILD_CHECK(library.record->layout == 9);
        ZorvaObject object = library.newHandlerObject();
        CHILD_CHECK(library.SetEventHandler(object, SIGUSR1, false));
        ::raise(SIGUSR1);
        CHILD_CHECK(SignalLibrary::events[SIGUSR1] == 1);
        CHILD_CHECK(library.host.lastEventIdAsked.load() == library.eventId());
    });
}

std::atomic<long> loops{0};

TEST(SignalPlugin, TenThousandTracedSignalsIntoAnAllocatingThreadEndWithoutDeadlock)
{
    inChild([] {
        SignalLibrary library;
        ZorvaObject object = library.newHandlerObject();
        CHILD_CHECK(library.SetEventHandler(object, SIGUSR1, true));
        ::alarm(60); // a deadlock ends the child by SIGALRM
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop) {
                void* block = std::malloc(static_cast<std::size_t>(loops % 4096) + 1);
                std::free(block);
                ++loops;
            }
        });
        const pthread_t target = worker.native_handle();
        // Signals sent while the worker waits for a processor merge into one, so on a loaded machine ten
        // thousand sends may reach it only a few times: the sending goes on until enough of them arrived.
        const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < 10000 ||
                        (SignalLibrary::events[SIGUSR1] <= 1000 && std::chrono::steady_clock::now() < enough);
             ++i) {
            ::pthread_kill(target, SIGUSR1);
            if (i % 100 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const long before = loops;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CHILD_CHECK(loops > before);
        stop = true;
        worker.join();
        CHILD_CHECK(SignalLibrary::events[SIGUSR1] > 100);
        CHILD_CHECK(!library.trace(SIGUSR1, 0).empty());
    });
}

// A null-pointer write in a grandchild; true when it died by SIGSEGV within two seconds.
bool nullWriteKillsWithinTwoSeconds(const std::function<void()>& setUp)
{
    const pid_t child = ::fork();
    if (child == 0) {
        setUp();
        *static_cast<volatile int*>(nullptr) = 1;
        std::_Exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

TEST(SignalPlugin, AFaultThatNoEventEndsKillsByItsSignal)
{
    inChild([] {
        SignalLibrary library;
        CHILD_CHECK(nullWriteKillsWithinTwoSeconds(
            [&] { library.SetEventHandler(library.newHandlerObject(false), SIGSEGV, false); }));
        CHILD_CHECK(nullWriteKillsWithinTwoSeconds(
            [&] { library.SetEventHandler(library.newHandlerObject(true), SIGSEGV, true); }));
        CHILD_CHECK(nullWriteKillsWithinTwoSeconds([&] { library.SetFlagHandler(SIGSEGV, true); }));
    });
}
} // namespace
