#include "bugreporter/bugreporter.h"
#include "bugreporter/bugreporterwindow.h"
#include "bugreporter/faulthandoff.h"
#include "bugreporter/reportcontent.h"
#include "framework/exceptions.h"
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "tracking/openslicerecord.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// The program's subclass of the signal plug-in's class: its Signal event runs inside the POSIX handler and
// hands the fault to a fresh process image, which shows the report.
const bool signalSubclassDeclared = [] {
    PluginHost::atStartup([](PluginHost& host) {
        // Without the signal library the hooks below say so once; the subclass needs no second line.
        if (!host.findClass(u"SignalHandlerQVX"))
            return;
        host.Subclass(QStringLiteral("MySignalHandlerQVX"), QStringLiteral("SignalHandlerQVX"))
            .event<void(std::int32_t)>(QStringLiteral("Signal(n as integer)"),
                                       [](std::int32_t n) { FaultHandoff::handOffSignal(n); });
    });
    return true;
}();

const bool winExceptionSubclassDeclared = [] {
    PluginHost::atStartup(BugReporter::declareWinExceptionSubclass);
    return true;
}();

// The program's signal handler class and the member that hooks a signal, bound once at start-up.
struct SignalMembers {
    const PluginClass* handlerClass = nullptr;
    PluginMethod<bool(ZorvaObject, std::int32_t, bool)> setEventHandler;
    bool complete() const { return handlerClass && setEventHandler; }
};

SignalMembers bindSignalMembers()
{
    PluginHost& host = PluginHost::instance();
    SignalMembers m;
    m.handlerClass = host.findClass(QStringView(u"MySignalHandlerQVX"));
    if (m.handlerClass)
        m.setEventHandler = host.Method<bool(ZorvaObject, std::int32_t, bool)>(
            QStringLiteral("SignalHandlerQVX.SetEventHandler(signalIndex as integer, CollectStackTrace as "
                           "boolean = false) as boolean"));
    if (!m.complete())
        SystemLog::write(
            QStringLiteral("Error reporter: no signal handler plug-in, fault signals are not hooked"),
            SystemLog::Level::Error);
    return m;
}

// Bound by BugReporter::bind; a process that never ran it (a test) binds at init.
std::optional<SignalMembers>& signalMembers()
{
    static std::optional<SignalMembers> members;
    return members;
}

// Made by the first init and kept until the process ends.
ZorvaObject signalHandler = nullptr;

void hookFaultSignals()
{
    std::optional<SignalMembers>& m = signalMembers();
    if (!m)
        m = bindSignalMembers();
    if (!m->complete())
        return; // said at binding
    if (!signalHandler)
        signalHandler = PluginHost::instance().newInstance(m->handlerClass);
    if (!signalHandler) {
        SystemLog::write(
            QStringLiteral("Error reporter: no signal handler object, fault signals are not hooked"),
            SystemLog::Level::Error);
        return;
    }
    // While the handler of one fault runs, every other fault signal waits: the record names the signal that
    // came first, and one sent meanwhile cannot end the process before the record is written. The plug-in
    // keeps the mask a signal has when it installs its handler.
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : FaultHandoff::kFaultSignals)
        sigaddset(&faults, signal);
    for (const int signal : FaultHandoff::kFaultSignals) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0) {
            action.sa_mask = faults;
            ::sigaction(signal, &action, nullptr);
        }
    }
    // SIGTERM, SIGINT, SIGHUP and SIGQUIT stay with the normal quit.
    for (const int signal : FaultHandoff::kFaultSignals)
        m->setEventHandler(signalHandler, signal, false);
}

// Kept so that the hand-off can still format its record when memory has run out.
std::unique_ptr<char[]> reserve;

[[noreturn]] void handOff(const QString& type, const QString& message, int errorNumber,
                          const QString& context)
{
    if (!FaultHandoff::claim()) {
        // Another thread is already replacing the process, or this one failed inside the hand-off.
        ::pause();
        ::_exit(1);
    }
    reserve.reset();
    SystemLog::write(QStringLiteral("Unhandled exception: %1 %2 %3").arg(type, message, context),
                     SystemLog::Level::Error);
    // An exception can come before the start-up set the reporter up; the report goes the same way then.
    if (FaultHandoff::recordPath().isEmpty())
        FaultHandoff::init();
    FaultHandoff::handOffException(type, message, errorNumber, context);
    // No crash folder: the report is shown by this process.
    if (QApplication::instance())
        BugReporterWindow::showExceptionReport(type, message, errorNumber, context);
    ::_exit(1);
}
} // namespace

namespace {
struct SenderSettings {
    QString companyName;
    bool companyNameReadOnly = false;
    QString emailAddress;
    bool emailAddressReadonly = false;
    QString customData;
};

SenderSettings& senderSettings()
{
    static SenderSettings settings;
    return settings;
}
} // namespace

QString BugReporter::CompanyName()
{
    return senderSettings().companyName;
}

bool BugReporter::CompanyNameReadOnly()
{
    return senderSettings().companyNameReadOnly;
}

QString BugReporter::EmailAddress()
{
    return senderSettings().emailAddress;
}

bool BugReporter::EmailAddressReadonly()
{
    return senderSettings().emailAddressReadonly;
}

QString BugReporter::CustomData()
{
    return senderSettings().customData;
}

void BugReporter::SetCompanyName(const QString& name, bool readOnly)
{
    senderSettings().companyName = name;
    senderSettings().companyNameReadOnly = readOnly;
}

void BugReporter::SetEmailAddress(const QString& address, bool readOnly)
{
    senderSettings().emailAddress = address;
    senderSettings().emailAddressReadonly = readOnly;
}

void BugReporter::SetCustomData(const QString& data)
{
    senderSettings().customData = data;
}

void BugReporter::CheckForCrashes(const QString& context)
{
    BugReporterWindow::CheckForCrashes(context);
}

QString BugReporter::acceptedRecord(const QString& argument)
{
    const QString folder = FaultHandoff::crashFolder();
    const QFileInfo info(argument);
    if (folder.isEmpty() || info.isSymLink() || !info.isFile())
        return {};
    if (QFileInfo(info.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
        return {};
    return info.absoluteFilePath();
}

void BugReporter::bind()
{
    signalMembers() = bindSignalMembers();
}

void BugReporter::init()
{
    if (!reserve) {
        reserve = std::make_unique<char[]>(1024 * 1024);
        std::memset(reserve.get(), 1, 1024 * 1024);
    }
    if (!FaultHandoff::init())
        SystemLog::write(QStringLiteral("Error reporter: no crash folder, fault signals are not hooked"),
                         SystemLog::Level::Error);
    else
        hookFaultSignals();
    std::set_terminate(terminateHandler);
}

bool BugReporter::UnhandledException(const std::exception& e, const QString& context)
{
    const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
    handOff(ReportContent::GetExceptionName(e), runtime ? runtime->message() : QString::fromUtf8(e.what()),
            runtime ? runtime->errorNumber() : 0, context);
}

void BugReporter::terminateHandler()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            UnhandledException(e, QStringLiteral("std::terminate"));
        } catch (...) {
        }
    }
    handOff(QStringLiteral("RuntimeException"), QStringLiteral("std::terminate"), 0, QString());
}

void BugReporter::declareWinExceptionSubclass(PluginHost& host)
{
    // Structured exceptions do not exist here: the class never raises GotException and init makes no object
    // of this subclass. The handler stays so that the subclass binds like the others.
    if (!host.findClass(u"WinExceptionQVX")) {
        SystemLog::write(QStringLiteral("Error reporter: QVX_WinException_Plugin is missing; structured "
                                        "exceptions do not exist on this system, nothing is off"),
                         SystemLog::Level::Notice);
        return;
    }
    host.Subclass(QStringLiteral("MyWinExceptionQVX"), QStringLiteral("WinExceptionQVX"))
        .event<std::int32_t()>(QStringLiteral("GotException() as integer"), [](ZorvaObject object) {
            PluginHost& host = PluginHost::instance();
            const QString name = host.propertyText(object, u"ExceptionName");
            const auto address =
                static_cast<std::uint32_t>(host.propertyInteger(object, u"ExceptionAddress"));
            handOff(name, QString(), 0, name + QStringLiteral(" at ") + QString::number(address, 16));
            return std::int32_t(4); // kExecuteHandlerNoDialog
        });
}

bool BugReporter::isReporterMode(int argc, char** argv)
{
    return argc == 3 && std::strcmp(argv[1], "--crash-report") == 0;
}

int BugReporter::runReporter(int argc, char** argv)
{
    // The crashed image handed over its signal mask and left the fault signal blocked; a fault here must
    // end this process by its default action instead of starting yet another reporter.
    // A fault signal still waiting from the old image (sent while its record was written) is dropped first:
    // it belongs to the crash already being reported.
    for (const int signal : FaultHandoff::kFaultSignals)
        ::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : FaultHandoff::kFaultSignals)
        ::signal(signal, SIG_DFL);

    // ps and top name the process after the executed file, which is /proc/self/exe; they should read the
    // program's name.
    const QByteArray name = QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit();
    if (!name.isEmpty())
        ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);

    const QString recordArgument = QFile::decodeName(argv[2]);
    // The time slice that ran at the fault is booked first, with or without a window to show.
    const QString acceptedBeforeWindow = acceptedRecord(recordArgument);
    if (!acceptedBeforeWindow.isEmpty())
        OpenSliceRecord::bookFromRecord(acceptedBeforeWindow);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        SystemLog::write(
            QStringLiteral("Kalupter ended after an error; no display for the report, record kept: ") +
                recordArgument,
            SystemLog::Level::Error);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalupter"));
    QApplication::setApplicationVersion(QStringLiteral(KALUPTER_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kalupter"));
    const QString record = acceptedRecord(recordArgument);
    if (record.isEmpty())
        SystemLog::write(QStringLiteral("Error reporter: not a crash record: ") + recordArgument,
                         SystemLog::Level::Error);
    BugReporterWindow::showCrashReport(record);
    return 1;
}
