// Session switches from logind, against a private D-Bus with a stand-in logind service.
#include "platform/logindsessionmonitor.h"
#include "testdoubles.h"
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Runs LogindSessionMonitor against a dbus-daemon started for the test, with fake logind objects
// answering on it. FakeLogind starts the daemon, registers the manager and the session from a
// worker thread, and sends PropertiesChanged signals on request. The monitor gets the bus address,
// finds its session path, and turns changes of Active into signals that the tests count with
// spies. This one path is used by the fakes to register and reply and by the tests to compare.
// Start the bus before building a monitor on its address.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// Answers the two ways to find a session: by process, which a test can switch off, and by id,
// where c7 is the one it knows. The switch is atomic because the test thread sets it while the
// slots run in the worker thread.
class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::atomic<bool> knowsOurProcess{true};

public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        if (!knowsOurProcess) {
            // Once an error reply is sent, Qt ignores the slot's return value, so the empty path
            // does not reach the caller.
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID %1 does not belong to any known session").arg(pid));
            return {};
        }
        return QDBusObjectPath(sessionPath);
    }
    QDBusObjectPath GetSession(const QString& id)
    {
        if (id != QLatin1String("c7")) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), id);
            return {};
        }
        return QDBusObjectPath(sessionPath);
    }
};

// The session object whose Active property can be queried over the bus. Changing active sends
// nothing by itself; a test must also call propertiesChanged. It is atomic for the same reason as
// the manager's switch.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ isActive)
public:
    bool isActive() const { return active; }
    std::atomic<bool> active{true};
};

// A private bus (dbus-daemon) with a stand-in logind that answers from its own thread, as the real one
// answers from its own process while the monitor waits.
class FakeLogind {
public:
    bool start(QString* reason)
    {
        // The daemon writes its address to standard output, and without forking it stays the child
        // process that the destructor can kill.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(5000)) {
            *reason = "dbus-daemon did not start";
            return false;
        }
        // Output may arrive in pieces, so this waits for a whole line. It gives up after five
        // seconds without new data or when the daemon ends.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) {
            *reason = "dbus-daemon gave no address";
            return false;
        }
        // Calls aimed at context_ now run in the worker thread. The fakes are created there too,
        // so they belong to that thread and their slots can answer while the test thread is
        // blocked in a call.
        context_.moveToThread(&thread_);
        thread_.start();
        bool ok = false;
        QMetaObject::invokeMethod(
            &context_,
            [this, &ok] {
                QDBusConnection bus = QDBusConnection::connectToBus(address_, "fake-login1");
                manager_ = new FakeManager;
                session_ = new FakeSession;
                // The service name comes last, so whoever sees it on the bus finds both objects
                // registered already.
                ok = bus.isConnected() &&
                     bus.registerObject("/org/freedesktop/login1", manager_,
                                        QDBusConnection::ExportAllSlots) &&
                     bus.registerObject(sessionPath, session_, QDBusConnection::ExportAllProperties) &&
                     bus.registerService("org.freedesktop.login1");
            },
            Qt::BlockingQueuedConnection);
        if (!ok)
            *reason = "the stand-in logind could not register";
        return ok;
    }
    // Takes things down in reverse order: fakes, connection, thread, daemon. The thread has to be
    // finished before its QThread member is destroyed.
    ~FakeLogind()
    {
        // If start() failed before the thread began, there are no fakes to delete and a blocking
        // call would have nobody to run it.
        if (thread_.isRunning()) {
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    // Deleted in the thread they live in, while the blocking call keeps this
                    // object alive.
                    delete manager_;
                    delete session_;
                    QDBusConnection::disconnectFromBus("fake-login1");
                },
                Qt::BlockingQueuedConnection);
            thread_.quit();
            thread_.wait();
        }
        daemon_.kill();
        daemon_.waitForFinished(3000);
    }

    // What logind sends when a property of a session changes.
    void propertiesChanged(const QString& path, const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated = {})
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The order is fixed by the D-Bus Properties interface: interface name, changed values,
        // then names whose value is not included.
        signal << interface << changed << invalidated;
        QDBusConnection(QStringLiteral("fake-login1")).send(signal);
    }

    QString address() const { return address_; }
    FakeManager* manager() const { return manager_; }
    FakeSession* session() const { return session_; }

private:
    QProcess daemon_;
    QString address_;
    QThread thread_;
    QObject context_;
    FakeManager* manager_ = nullptr;
    FakeSession* session_ = nullptr;
};

// Puts an environment variable back at the end of its scope. It remembers whether the variable was
// set at all, so an unset one does not come back as an empty one. The name pointer is kept as it
// is and must outlive the guard.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name)
        : name_(name), set_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
    }
    ~EnvironmentGuard()
    {
        if (set_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool set_;
    QByteArray old_;
};

class SessionMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(logind.start(&reason)) << reason.toStdString();
        // A session id from the machine running the tests must not lead the monitor anywhere; the
        // sessionId member saved it before SetUp ran.
        qunsetenv("XDG_SESSION_ID");
    }
    EnvironmentGuard sessionId{"XDG_SESSION_ID"};
    SeamGuard seams;
    FakeLogind logind;
};

TEST_F(SessionMonitorTest, ReportsEachSwitchOfOurSessionOnce)
{
    logind.session()->active = false; // started while switched away
    LogindSessionMonitor monitor(nullptr, logind.address());
    // Both spies are connected before start(), so a signal sent during the start would be counted
    // too.
    QSignalSpy off(&monitor, &SessionMonitor::sessionDeactivated);
    QSignalSpy on(&monitor, &SessionMonitor::sessionActivated);
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(monitor.sessionPath(), sessionPath);
    const QString iface = "org.freedesktop.login1.Session";

    // The monitor already read the inactive state at its start, so this repeats what it knows.
    // Messages from one sender arrive in order, so once the activation below is seen, this one has
    // been handled.
    logind.propertiesChanged(sessionPath, iface, {{"Active", false}});
    logind.propertiesChanged(sessionPath, iface, {{"Active", true}});
    ASSERT_TRUE(on.wait(3000));
    EXPECT_EQ(off.count(), 0) << "already inactive: no second deactivation";

    logind.propertiesChanged(sessionPath, iface, {{"Active", false}});
    ASSERT_TRUE(off.wait(3000));

    // Only invalidated: the monitor asks for the value itself.
    logind.session()->active = true;
    // The signal names Active without its value, so active has to be changed first: the monitor
    // reads it back from the session object.
    logind.propertiesChanged(sessionPath, iface, {}, {"Active"});
    ASSERT_TRUE(on.wait(3000));

    // Other sessions, other interfaces and other properties are not ours.
    logind.propertiesChanged("/org/freedesktop/login1/session/_32", iface, {{"Active", false}});
    logind.propertiesChanged(sessionPath, "org.freedesktop.login1.Seat", {{"Active", false}});
    logind.propertiesChanged(sessionPath, iface, {{"IdleHint", true}});
    // Active with a text instead of a boolean is ignored and not taken as false.
    logind.propertiesChanged(sessionPath, iface, {{"Active", QString("no")}});
    // Nothing is expected, so there is no signal to wait for; the event loop runs for a while to
    // let a wrong one arrive.
    QTest::qWait(300);
    // One activation came with its value and one was read back after the invalidation.
    EXPECT_EQ(on.count(), 2);
    EXPECT_EQ(off.count(), 1);
    EXPECT_TRUE(seams.log->lines.isEmpty()) << seams.log->lines.join('\n').toStdString();
}

TEST_F(SessionMonitorTest, FindsTheSessionNamedInTheEnvironmentWhenLogindDoesNotKnowTheProcess)
{
    // The look-up by process now fails with an error reply, which leaves the id from the
    // environment, c7, as the way to the session.
    logind.manager()->knowsOurProcess = false;
    qputenv("XDG_SESSION_ID", "c7");
    LogindSessionMonitor monitor(nullptr, logind.address());
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(monitor.sessionPath(), sessionPath);
}

TEST_F(SessionMonitorTest, WithoutSessionOrBusStartFailsWithOneLogLine)
{
    // SetUp has unset XDG_SESSION_ID, so with this both ways to a session are closed, although the
    // bus itself works.
    logind.manager()->knowsOurProcess = false;
    {
        LogindSessionMonitor monitor(nullptr, logind.address());
        EXPECT_FALSE(monitor.start());
        EXPECT_TRUE(monitor.sessionPath().isEmpty());
    }
    {
        LogindSessionMonitor monitor(nullptr, "unix:path=/nonexistent/kalupter-bus");
        EXPECT_FALSE(monitor.start());
    }
    // Two failed starts, one line each, in the order of the blocks above: first no session, then
    // no bus.
    ASSERT_EQ(seams.log->lines.size(), 2) << seams.log->lines.join('\n').toStdString();
    EXPECT_TRUE(seams.log->lines.at(0).contains("logind knows no session"));
    EXPECT_TRUE(seams.log->lines.at(1).contains("No system D-Bus"));
}

// The bus can be reached but nobody owns the logind name, so calls to it fail. The start must
// return false with a single log line, even though there was more than one way to look for a
// session.
TEST(SessionMonitorBus, ABusWithoutLogindGivesNoSession)
{
    SeamGuard seams;
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    while (!daemon.canReadLine() && daemon.waitForReadyRead(5000)) {
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    EnvironmentGuard sessionId("XDG_SESSION_ID");
    qunsetenv("XDG_SESSION_ID");
    {
        LogindSessionMonitor monitor(nullptr, address);
        EXPECT_FALSE(monitor.start());
    }
    EXPECT_EQ(seams.log->lines.size(), 1);
    daemon.kill();
    daemon.waitForFinished(3000);
}

} // namespace

#include "test_sessionmonitor.moc"
