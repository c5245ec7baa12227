#include "bugreporter/faulthandoff.h"
#include "platform/folders.h"
#include "tracking/openslicerecord.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

extern char** environ;

namespace {
// Everything below is written once by init and only read by the handler; nothing is allocated there.
constexpr std::size_t pathCapacity = 4096;
constexpr int maxFrames = 64;

char recordFile[pathCapacity];
char execFile[pathCapacity];
char programName[pathCapacity] = "kalupter";
char reportFlag[] = "--crash-report";
char* execArgs[4];
// "CommandLine: a b c\n", made at init so the handler needs no argv walk.
char* commandLineLine = nullptr;
std::size_t commandLineLength = 0;
char statusBuffer[8192];
std::atomic<pid_t> owner{0};

pid_t currentThread()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// Decimal or hexadecimal without stdio.
void writeNumber(int fd, unsigned long long value, unsigned base = 10, bool negative = false)
{
    char digits[32];
    int at = sizeof digits;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && at > 1);
    if (negative)
        digits[--at] = '-';
    writeAll(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

// The resident size of the crashed process, read from /proc before the new image replaces it.
void writeResidentSize(int fd)
{
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0)
        return;
    ssize_t length = 0;
    for (;;) {
        const ssize_t got = ::read(status, statusBuffer + length, sizeof statusBuffer - 1 - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += got;
    }
    ::close(status);
    statusBuffer[length] = '\0';
    const char* line = std::strstr(statusBuffer, "VmRSS:");
    if (!line)
        return;
    line += 6;
    while (*line == ' ' || *line == '\t')
        ++line;
    const char* end = std::strchr(line, '\n');
    writeText(fd, "VmRSS: ");
    writeAll(fd, line, end ? static_cast<std::size_t>(end - line) : std::strlen(line));
    writeText(fd, "\n");
}

// The trace walks a stack that may be the reason of the fault: a wild program counter or an overflowed
// stack makes the unwinder read unmapped memory. A second fault while tracing comes back here (handOff) and
// the record goes out with the frames found until then.
sigjmp_buf traceEscape;
volatile std::sig_atomic_t tracing = 0;
void* traceFrames[maxFrames];
volatile int traceCount = 0;

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void*)
{
    if (traceCount >= maxFrames)
        return _URC_END_OF_STACK;
    traceFrames[traceCount] = reinterpret_cast<void*>(_Unwind_GetIP(context));
    traceCount = traceCount + 1;
    return _URC_NO_REASON;
}

void writeFrames(int fd)
{
    writeText(fd, "Backtrace:\n");
    traceCount = 0;
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaddset(&faults, signal);
    if (sigsetjmp(traceEscape, 1) == 0) {
        // Inside a fault handler its own signal is blocked; a second fault would end the process at once.
        // The state comes first: a fault signal that waited while the record was written arrives the moment
        // it is unblocked, and must find the trace under way.
        tracing = 1;
        ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
        _Unwind_Backtrace(collectFrame, nullptr);
        ::backtrace_symbols_fd(traceFrames, traceCount, fd);
        tracing = 0;
        return;
    }
    // The jump restored the signal mask of the handler.
    tracing = 0;
    writeText(fd, "(the trace was abandoned after a second fault)\n");
    ::backtrace_symbols_fd(traceFrames, traceCount, fd);
}

// The time slice running at the fault, with the time of the fault: the reporter books it.
char sliceBuffer[16 * 1024];

void writeOpenSlice(int fd)
{
    const std::size_t length = OpenSliceRecord::copy(sliceBuffer, sizeof sliceBuffer);
    if (length == 0)
        return;
    const qint64 now = OpenSliceRecord::monotonicNs();
    writeAll(fd, sliceBuffer, length);
    writeText(fd, OpenSliceRecord::kFaultAtKey);
    writeText(fd, ": ");
    writeNumber(fd, static_cast<unsigned long long>(now));
    writeText(fd, "\n");
}

int openRecord()
{
    return ::open(recordFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void writeCommonTail(int fd)
{
    writeText(fd, "Pid: ");
    writeNumber(fd, static_cast<unsigned long long>(::getpid()));
    writeText(fd, "\n");
    if (commandLineLine)
        writeAll(fd, commandLineLine, commandLineLength);
    writeResidentSize(fd);
    writeOpenSlice(fd);
    writeFrames(fd);
}

// The old image's descriptors (the instance lock, the hand-over port, the X connection) must die with it.
[[noreturn]] void execReporter()
{
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(execFile, execArgs, environ);
    ::_exit(1);
}

[[noreturn]] void dieBy(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// Writes the signal record and replaces the process. The signal comes as a number only, so its code and
// address are not known.
void handOff(int signal)
{
    const pid_t me = currentThread();
    pid_t expected = 0;
    if (!owner.compare_exchange_strong(expected, me)) {
        if (expected == me) {
            if (tracing)
                siglongjmp(traceEscape, 1);
            dieBy(signal);
        }
        // Another thread is already replacing the process: wait for the new image.
        for (;;)
            ::pause();
    }
    // Another fault signal (one sent by another process, or one of another kind) now waits until the trace,
    // rather than ending the process before the record, with its time slice, is written.
    sigset_t faults;
    sigemptyset(&faults);
    for (const int fault : FaultHandoff::kFaultSignals)
        sigaddset(&faults, fault);
    ::pthread_sigmask(SIG_BLOCK, &faults, nullptr);
    const int fd = openRecord();
    if (fd >= 0) {
        writeText(fd, "Kind: signal\nSignal: ");
        writeNumber(fd, static_cast<unsigned>(signal));
        writeText(fd, "\nCode: n/a\nAddress: n/a\n");
        writeCommonTail(fd);
        ::close(fd);
    }
    execReporter();
}

bool copyPath(char* target, const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= pathCapacity)
        return false;
    std::memcpy(target, encoded.constData(), encoded.size() + 1);
    return true;
}

void prepareCommandLine()
{
    QByteArray line = "CommandLine: ";
    const QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    line += arguments.join(QLatin1Char(' ')).toUtf8().replace('\n', ' ');
    line += '\n';
    // Made once and kept until the process ends: the handler reads it.
    delete[] commandLineLine;
    commandLineLine = new char[line.size()];
    std::memcpy(commandLineLine, line.constData(), line.size());
    commandLineLength = static_cast<std::size_t>(line.size());
}

void installAlternateStack()
{
    static void* stack = nullptr;
    const long configured = ::sysconf(_SC_SIGSTKSZ);
    const std::size_t size = static_cast<std::size_t>(std::max<long>(64 * 1024, configured));
    if (!stack) {
        stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED) {
            stack = nullptr;
            return;
        }
    }
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    ::sigaltstack(&alternate, nullptr);
}

void keepNewestRecords(const QString& folder, int keep)
{
    const QFileInfoList records =
        QDir(folder).entryInfoList({QStringLiteral("*.crash")}, QDir::Files | QDir::System, QDir::Time);
    for (int i = keep; i < records.size(); ++i)
        QFile::remove(records[i].absoluteFilePath());
}
} // namespace

QString FaultHandoff::crashFolder()
{
    const QString data = Folders::applicationSupportFolder(Folders::Domain::User);
    if (data.isEmpty())
        return {};
    // Made level by level and private from the start: the program's folder is often made here first, and
    // it holds the database and the log.
    const QString programFolder = data + QStringLiteral("/kalupter");
    const QString folder = programFolder + QStringLiteral("/crash");
    for (const QString& level : {programFolder, folder}) {
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    if (!QFileInfo(folder).isDir())
        return {};
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

bool FaultHandoff::init(const QString& execTarget)
{
    const QString folder = crashFolder();
    if (folder.isEmpty())
        return false;
    keepNewestRecords(folder, 10);
    const QString record =
        QStringLiteral("%1/%2-%3.crash")
            .arg(folder, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(::getpid());
    if (!copyPath(recordFile, record) || !copyPath(execFile, execTarget))
        return false;
    // The new image runs under the name the program was started with, not "exe".
    const QString started = QCoreApplication::instance() ? QCoreApplication::arguments().value(0) : QString();
    if (started.isEmpty() || !copyPath(programName, started))
        std::strcpy(programName, "kalupter");
    execArgs[0] = programName;
    execArgs[1] = reportFlag;
    execArgs[2] = recordFile;
    execArgs[3] = nullptr;
    prepareCommandLine();
    installAlternateStack();
    // The first trace binds the unwinder; a handler must not be the one to do it.
    void* frames[4];
    ::backtrace(frames, 4);
    _Unwind_Backtrace(collectFrame, nullptr);
    traceCount = 0;

    return true;
}

bool FaultHandoff::claim()
{
    pid_t expected = 0;
    return owner.compare_exchange_strong(expected, currentThread());
}

void FaultHandoff::handOffException(const QString& type, const QString& message, int errorNumber,
                                    const QString& context)
{
    if (recordFile[0] == '\0')
        return;
    const int fd = openRecord();
    if (fd >= 0) {
        const auto field = [fd](const char* name, const QString& value) {
            QByteArray text = value.toUtf8();
            // One field per line: a line end inside a message must not start a field of its own.
            text.replace('\n', "\\n").replace('\r', "\\r");
            writeText(fd, name);
            writeAll(fd, text.constData(), static_cast<std::size_t>(text.size()));
            writeText(fd, "\n");
        };
        writeText(fd, "Kind: exception\n");
        field("Type: ", type);
        field("Message: ", message);
        field("ErrorNumber: ", QString::number(errorNumber));
        field("Context: ", context);
        writeCommonTail(fd);
        ::close(fd);
    }
    execReporter();
}

void FaultHandoff::handOffSignal(int signal)
{
    if (recordFile[0] == '\0')
        return;
    handOff(signal);
}

QString FaultHandoff::recordPath()
{
    return QFile::decodeName(recordFile);
}
