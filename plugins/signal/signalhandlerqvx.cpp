// SignalHandlerQVX: framework control over the POSIX action of each signal. An event handler raises the
// Signal event of a chosen object, a flag handler only records the arrival; both can keep a stack trace of
// the arrival.
//
// The POSIX handlers allocate nothing and take no lock: frames go into buffers made at load, one per signal,
// and the symbol texts are made later by QueryStacktrace on the caller's thread. A per-signal sequence number
// tells a reader that an arrival wrote the frames while it read them.
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/raiseexception.h"
#include "plugins/support/registration.h"
#include "plugins/support/unicodestring.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

namespace {
constexpr int kObjectSignals = 32; // signals that can raise an event
constexpr int kSignals = 64;       // signals with flags and traces
constexpr int kMaxFrames = 128;

std::atomic<ZorvaObject> Instances[kObjectSignals];
volatile std::sig_atomic_t SignalRaisesFlag[kSignals];
volatile std::sig_atomic_t SignalRaisedFlag[kSignals];

struct StackTrace {
    std::atomic<bool> wish{false};
    // Written by the POSIX handler only; odd while it writes the frames.
    std::atomic<unsigned> sequence{0};
    void* frames[kMaxFrames];
    std::atomic<int> count{0};
    // Owned by the calling thread: the texts made of the frames of arrival `textsSequence`, and the arrival
    // that ClearStacktrace dropped (a trace of that arrival reads as none).
    char** texts = nullptr;
    int textCount = 0;
    unsigned textsSequence = 0;
    unsigned clearedSequence = 0;
};
StackTrace SignalStacktrace[kSignals];

GetEventInstanceFunc getEventInstance = nullptr;
HostEntry<ZorvaLockObjectFunc> lockObject("ZorvaLockObject");
HostEntry<ZorvaLockObjectFunc> unlockObject("ZorvaUnlockObject");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");
HostEntry<RuntimeArrayCreateFunc> arrayCreate("RuntimeArrayCreateSingleDimBoundedArray");
HostEntry<ZorvaArrayInsertProcFunc> stringInsertProc("PluginStringArrayInsertProc");
HostEntry<ZorvaArrayInsertProcFunc> directInsertProc("RuntimeArrayDirectGetInsertProc");

extern Zorvaevent SignalEvents[];

bool indexValid(std::int32_t signalIndex, const char* member)
{
    if (signalIndex >= 0 && signalIndex < kSignals)
        return true;
    RaiseOutOfBoundsException(signalIndex, 0, kSignals - 1, "signalIndex", member);
    return false;
}

void takeSlot(int n, ZorvaObject object)
{
    // The new reference is taken before the old one is given back: giving back the last reference of the
    // same object first would destroy it.
    if (object)
        if (auto lock = lockObject.get())
            lock(object);
    ZorvaObject old = Instances[n].exchange(object);
    if (old)
        if (auto unlock = unlockObject.get())
            unlock(old);
}

// Steps 1-3 of both handlers: the trace and the raised flag, errno untouched.
void recordArrival(int n)
{
    const int savedErrno = errno;
    if (n >= 0 && n < kSignals) {
        StackTrace& trace = SignalStacktrace[n];
        trace.sequence.fetch_add(1, std::memory_order_acq_rel);
        int count = 0;
        if (trace.wish.load(std::memory_order_relaxed))
            count = ::backtrace(trace.frames, kMaxFrames);
        trace.count.store(count, std::memory_order_relaxed);
        trace.sequence.fetch_add(1, std::memory_order_release);
        SignalRaisedFlag[n] = 1;
    }
    errno = savedErrno;
}

// A fault the kernel raised for an instruction comes back when the handler returns; with the default action
// it ends the process instead of looping.
void endFaultAfterReturn(int n, const siginfo_t* info)
{
    if (!info || info->si_code <= 0)
        return;
    if (n != SIGSEGV && n != SIGBUS && n != SIGILL && n != SIGFPE)
        return;
    const int savedErrno = errno;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(n, &action, nullptr);
    errno = savedErrno;
}

void SignalQVX_GotEvent(int n, siginfo_t* info, void*)
{
    recordArrival(n);
    if (n >= 0 && n < kObjectSignals) {
        ZorvaObject object = Instances[n].load(std::memory_order_acquire);
        if (object && getEventInstance) {
            using SignalEvent = void (*)(ZorvaObject, std::int32_t);
            if (auto handler =
                    reinterpret_cast<SignalEvent>(getEventInstance(object, ZorvaEventId(SignalEvents[0]))))
                handler(object, n);
        }
    }
    endFaultAfterReturn(n, info);
}

void SignalQVX_GotFlag(int n, siginfo_t* info, void*)
{
    recordArrival(n);
    endFaultAfterReturn(n, info);
}

using SigInfoHandler = void (*)(int, siginfo_t*, void*);

// Installs handler (or SIG_DFL/SIG_IGN as plainHandler) keeping the current mask; the signal itself is
// blocked while one of our handlers runs and unblocked for the default action and ignoring.
bool install(int n, SigInfoHandler handler, void (*plainHandler)(int))
{
    struct sigaction current {};
    if (::sigaction(n, nullptr, &current) != 0) {
        current = {};
        sigemptyset(&current.sa_mask);
    }
    struct sigaction action {};
    action.sa_mask = current.sa_mask;
    if (handler) {
        action.sa_sigaction = handler;
        // The error reporter sets an alternate stack so that a stack overflow still reaches it.
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        if (n >= 1)
            sigaddset(&action.sa_mask, n);
    } else {
        action.sa_handler = plainHandler;
        action.sa_flags = SA_RESTART;
        if (n >= 1)
            sigdelset(&action.sa_mask, n);
    }
    return ::sigaction(n, &action, nullptr) == 0;
}

void freeTexts(StackTrace& trace)
{
    std::free(trace.texts);
    trace.texts = nullptr;
    trace.textCount = 0;
}

// The texts of the signal's last arrival, made once per arrival; none without a trace.
char** currentTexts(StackTrace& trace, int& count)
{
    void* frames[kMaxFrames];
    unsigned sequence;
    int frameCount;
    for (;;) {
        sequence = trace.sequence.load(std::memory_order_acquire);
        if (sequence & 1) {
            ::sched_yield();
            continue;
        }
        frameCount = trace.count.load(std::memory_order_relaxed);
        std::memcpy(frames, trace.frames, sizeof(void*) * static_cast<std::size_t>(frameCount));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (trace.sequence.load(std::memory_order_relaxed) == sequence)
            break;
    }
    if (sequence == trace.clearedSequence || frameCount <= 0) {
        freeTexts(trace);
        count = 0;
        return nullptr;
    }
    if (!trace.texts || trace.textsSequence != sequence) {
        freeTexts(trace);
        trace.texts = ::backtrace_symbols(frames, frameCount);
        trace.textCount = trace.texts ? frameCount : 0;
        trace.textsSequence = sequence;
    }
    count = trace.textCount;
    return trace.texts;
}

// Members. Integers are 32 bits, booleans one byte.

void SignalQVX_SignalDestructor(ZorvaObject object)
{
    for (auto& slot : Instances) {
        ZorvaObject expected = object;
        if (object && slot.compare_exchange_strong(expected, nullptr))
            if (auto unlock = unlockObject.get())
                unlock(object);
    }
}

bool SignalQVX_SetEventHandler(ZorvaObject object, std::int32_t signalIndex, bool collectStackTrace)
{
    if (!indexValid(signalIndex, "SetEventHandler"))
        return false;
    SignalStacktrace[signalIndex].wish = collectStackTrace;
    SignalRaisesFlag[signalIndex] = 0;
    if (!install(signalIndex, SignalQVX_GotEvent, nullptr))
        return false;
    if (signalIndex < kObjectSignals)
        takeSlot(signalIndex, object);
    return true;
}

bool SignalQVX_IsFlagSet(std::int32_t signalIndex)
{
    return indexValid(signalIndex, "IsFlagSet") && SignalRaisedFlag[signalIndex] != 0;
}

void SignalQVX_ClearFlags()
{
    for (auto& flag : SignalRaisedFlag)
        flag = 0;
}

void SignalQVX_ClearFlag(std::int32_t signalIndex)
{
    if (indexValid(signalIndex, "ClearFlag"))
        SignalRaisedFlag[signalIndex] = 0;
}

void SignalQVX_ClearStacktrace(std::int32_t signalIndex)
{
    if (!indexValid(signalIndex, "ClearStacktrace"))
        return;
    StackTrace& trace = SignalStacktrace[signalIndex];
    freeTexts(trace);
    // An arrival while this runs leaves an odd or newer number, so its trace stays.
    trace.clearedSequence = trace.sequence.load(std::memory_order_acquire) & ~1U;
}

ZorvaArray SignalQVX_QueryStacktraceArray(std::int32_t signalIndex, std::int32_t skip)
{
    if (!indexValid(signalIndex, "QueryStacktrace"))
        return nullptr;
    auto create = arrayCreate.get();
    ZorvaArray array = create ? create(kZorvaArrayOfStrings, -1) : nullptr;
    if (!array)
        return nullptr;
    int count = 0;
    char** texts = currentTexts(SignalStacktrace[signalIndex], count);
    if (!texts)
        return array;
    if (skip < 0)
        skip = 0;
    if (skip >= count)
        return array;
    ZorvaArrayInsertFunc insert = nullptr;
    if (auto proc = stringInsertProc.get())
        insert = proc(array);
    else if (auto direct = directInsertProc.get())
        insert = direct(array);
    if (!insert)
        return array;
    std::int32_t at = 0;
    for (int i = skip; i < count; ++i) {
        const char* text = texts[i];
        ZorvaString string = text
                                 ? ZorvaBuildUnicodeString(text, static_cast<std::int64_t>(std::strlen(text)),
                                                           kZorvaEncodingUTF8)
                                 : nullptr;
        insert(array, at++, string);
        if (string)
            if (auto unlock = unlockString.get())
                unlock(string);
    }
    return array;
}

bool SignalQVX_SetFlagHandler(std::int32_t signalIndex, bool collectStackTrace)
{
    if (!indexValid(signalIndex, "SetFlagHandler"))
        return false;
    SignalStacktrace[signalIndex].wish = collectStackTrace;
    SignalRaisesFlag[signalIndex] = 1;
    SignalRaisedFlag[signalIndex] = 0;
    return install(signalIndex, SignalQVX_GotFlag, nullptr);
}

std::int32_t SignalQVX_SignalStatus(std::int32_t signalIndex)
{
    if (!indexValid(signalIndex, "SignalStatus"))
        return 0;
    struct sigaction current {};
    if (::sigaction(signalIndex, nullptr, &current) != 0)
        return 0;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
        return 1;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
        return 2;
    return SignalRaisesFlag[signalIndex] ? 4 : 3;
}

bool resetAction(std::int32_t signalIndex, const char* member, void (*handler)(int))
{
    if (!indexValid(signalIndex, member))
        return false;
    SignalRaisesFlag[signalIndex] = 0;
    SignalRaisedFlag[signalIndex] = 0;
    if (!install(signalIndex, nullptr, handler))
        return false;
    if (signalIndex < kObjectSignals)
        takeSlot(signalIndex, nullptr);
    return true;
}

bool SignalQVX_SetDefaultHandler(std::int32_t signalIndex)
{
    return resetAction(signalIndex, "SetDefaultHandler", SIG_DFL);
}

bool SignalQVX_SetIgnore(std::int32_t signalIndex)
{
    return resetAction(signalIndex, "SetIgnore", SIG_IGN);
}

void SignalQVX_zvalaram(std::int32_t seconds)
{
    ::alarm(seconds < 0 ? 0U : static_cast<unsigned>(seconds));
}

bool SignalQVX_SendSignalToSelf(std::int32_t signal)
{
    return ::raise(signal) == 0;
}

bool SignalQVX_SendSignal(std::int32_t pid, std::int32_t signal)
{
    // 0 and -1 would reach the process group or every process of the user.
    if (pid <= 0)
        return false;
    return ::kill(pid, signal) == 0;
}

// Records.

void* fn(auto function)
{
    return reinterpret_cast<void*>(function);
}

constexpr ZorvaWord kMemberFlags = 4;

Zorvamethod SignalMethods[] = {
    {fn(SignalQVX_SignalDestructor), nullptr, "Close", kMemberFlags, {}},
    {fn(SignalQVX_SetEventHandler),
     nullptr,
     "SetEventHandler(signalIndex as integer, CollectStackTrace as boolean = false) as boolean",
     kMemberFlags,
     {}},
};

Zorvaevent SignalEvents[] = {
    {"Signal(n as integer)", 0, {}},
};

Zorvaconstant SignalConstants[] = {
    {"kSignalDefault = 1", {}},
    {"kSignalIgnored = 2", {}},
    {"kSignalEvent = 3", {}},
    {"kSignalFlag = 4", {}},
};

Zorvamethod SignalSharedMethods[] = {
    {fn(SignalQVX_IsFlagSet), nullptr, "IsFlagSet(signalIndex as integer) as boolean", kMemberFlags, {}},
    {fn(SignalQVX_ClearFlags), nullptr, "ClearFlags", kMemberFlags, {}},
    {fn(SignalQVX_ClearFlag), nullptr, "ClearFlag(signalIndex as integer)", kMemberFlags, {}},
    {fn(SignalQVX_ClearStacktrace), nullptr, "ClearStacktrace(signalIndex as integer)", kMemberFlags, {}},
    {fn(SignalQVX_QueryStacktraceArray),
     nullptr,
     "QueryStacktrace(signalIndex as integer, skip as integer = 2) as string()",
     kMemberFlags,
     {}},
    {fn(SignalQVX_SetFlagHandler),
     nullptr,
     "SetFlagHandler(signalIndex as integer, CollectStackTrace as boolean = false) as boolean",
     kMemberFlags,
     {}},
    {fn(SignalQVX_SignalStatus),
     nullptr,
     "SignalStatus(signalIndex as integer) as integer",
     kMemberFlags,
     {}},
    {fn(SignalQVX_SetDefaultHandler),
     nullptr,
     "SetDefaultHandler(signalIndex as integer) as boolean",
     kMemberFlags,
     {}},
    {fn(SignalQVX_SetIgnore), nullptr, "SetIgnore(signalIndex as integer) as boolean", kMemberFlags, {}},
    {fn(SignalQVX_zvalaram), nullptr, "alarm(seconds as integer)", kMemberFlags, {}},
    {fn(SignalQVX_SendSignalToSelf),
     nullptr,
     "SendSignalToSelf(Signal as integer) as boolean",
     kMemberFlags,
     {}},
    {fn(SignalQVX_SendSignal),
     nullptr,
     "SendSignal(PID as integer, Signal as integer) as boolean",
     kMemberFlags,
     {}},
};

ZorvaclassDefinition SignalClass = ZorvaClass("SignalHandlerQVX")
                                       .destructor(SignalQVX_SignalDestructor)
                                       .methods(SignalMethods)
                                       .events(SignalEvents)
                                       .constants(SignalConstants)
                                       .sharedMethods(SignalSharedMethods);
} // namespace

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    ZorvaPluginStart(resolver);
    // The first backtrace loads the unwinder; it must not happen inside a handler.
    void* warm[4];
    ::backtrace(warm, 4);
    // The handler asks the framework for the event without going through the resolver.
    getEventInstance = reinterpret_cast<GetEventInstanceFunc>(HostLink::lookup("GetEventInstance"));
    MyZorvaRegisterClass(&SignalClass);
}
