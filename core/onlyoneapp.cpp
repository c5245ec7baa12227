#include "core/onlyoneapp.h"
#include "core/app.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/namedmutex.h"
#include "platform/peeruid.h"
#include "projectwindow/docwindow.h"
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace OnlyOneApp {

bool SecondInstance = false;

namespace {

constexpr int RetryConnectMs = 250;
constexpr int FirstListenRetryMs = 1000;
constexpr int LastListenRetryMs = 30000;
// Lines are short and taken as they come; what a connection sends beyond this waits in the kernel.
constexpr qint64 ReadBufferBytes = 8 * 1024;

struct Module {
    std::unique_ptr<NamedMutex> mutex;
    QPointer<Listener> listener;
    QPointer<Sender> sender;
    quint16 port = Port;
    QString lockFile; // empty: the one named after the bundle identifier
    bool initialised = false;
};

Module& module()
{
    static Module m;
    return m;
}

void log(const QString& text, SystemLog::Level level = SystemLog::Level::Notice)
{
    SystemLog::write(text, level);
}

QString describeOwner(const std::optional<uid_t>& owner)
{
    return owner ? QStringLiteral("user %1").arg(*owner) : QStringLiteral("an unknown user");
}

PeerUid::Endpoint endpoint(const QHostAddress& address, quint16 port)
{
    PeerUid::Endpoint e;
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4) {
        e.address = PeerUid::fromIPv4(ipv4);
    } else {
        const Q_IPV6ADDR ipv6 = address.toIPv6Address();
        e.address = PeerUid::fromIPv6(ipv6.c);
    }
    e.port = port;
    return e;
}

// A received line as the path to open, or nothing (with a log line) when it names nothing that exists.
std::optional<QString> resolve(const QByteArray& line)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line.contains('\0')) {
        // The file system would read only up to the zero byte: another file than the one named.
        log(QStringLiteral("Ignored a handed-over path with a zero byte"), SystemLog::Level::Warning);
        return std::nullopt;
    }
    const QString path = QString::fromUtf8(line);
    if (!QDir::isAbsolutePath(path)) {
        log(QStringLiteral("Ignored a handed-over path that is not absolute: %1").arg(path),
            SystemLog::Level::Warning);
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(path);
    if (!QFileInfo::exists(clean)) {
        log(QStringLiteral("Ignored a handed-over path that does not exist: %1").arg(clean));
        return std::nullopt;
    }
    return clean;
}

} // namespace

std::optional<uid_t> ownerOfPeer(const QTcpSocket& socket)
{
    return PeerUid::peerUid(endpoint(socket.localAddress(), socket.localPort()),
                            endpoint(socket.peerAddress(), socket.peerPort()));
}

std::optional<uid_t> ownerOfServer(const QTcpSocket& socket)
{
    const std::optional<PeerUid::Socket> other =
        PeerUid::peerSocket(endpoint(socket.localAddress(), socket.localPort()),
                            endpoint(socket.peerAddress(), socket.peerPort()));
    if (!other)
        return std::nullopt;
    return other->uid;
}

// ---------------------------------------------------------------------------------------------------------
// The module

bool Init()
{
    Module& m = module();
    if (m.initialised)
        return SecondInstance;
    m.initialised = true;

    QString error;
    const QString lockFile = m.lockFile.isEmpty()
                                 ? NamedMutex::lockFileFor(QString::fromLatin1(BundleIdentifier), &error)
                                 : m.lockFile;
    m.mutex = std::make_unique<NamedMutex>(lockFile);
    const NamedMutex::Result result = m.mutex->tryEnter();
    if (result == NamedMutex::Result::Failed) {
        // Better two instances than none: without the lock this start carries on as the only one.
        log(QStringLiteral("No single-instance lock (%1); starting as the first instance")
                .arg(lockFile.isEmpty() ? error : m.mutex->errorString()),
            SystemLog::Level::Warning);
    }
    if (result != NamedMutex::Result::HeldElsewhere) {
        m.listener = new Listener(m.port);
        return false;
    }

    SecondInstance = true;
    m.sender = new Sender(m.port, HandOverMs);
    // This process has no window; once the documents are handed over there is nothing left for it to do.
    m.sender->whenDone = [] {
        if (App* app = App::instance())
            app->quit(0);
    };
    m.sender->start();
    return true;
}

void Open(const QString& path)
{
    if (Sender* sender = module().sender) {
        sender->send(path);
        return;
    }
    log(QStringLiteral("No hand-over connection for %1").arg(path), SystemLog::Level::Warning);
}

void close()
{
    Module& m = module();
    if (m.listener) {
        m.listener->shutdown();
        m.listener->deleteLater();
        m.listener = nullptr;
    }
    if (m.sender) {
        m.sender->abort();
        m.sender->deleteLater();
        m.sender = nullptr;
    }
}

void setPortForTesting(quint16 port)
{
    module().port = port;
}

void setLockFileForTesting(const QString& path)
{
    module().lockFile = path;
}

quint16 listeningPort()
{
    const Module& m = module();
    return m.listener && m.listener->isListening() ? m.listener->port() : 0;
}

void resetForTesting()
{
    close();
    Module& m = module();
    m.mutex.reset();
    m.port = Port;
    m.lockFile.clear();
    m.initialised = false;
    SecondInstance = false;
}

// ---------------------------------------------------------------------------------------------------------
// Listener

struct Listener::Connection {
    QTcpSocket* socket = nullptr;
    QTimer* limit = nullptr; // the time it has for its lines; a child of the socket
    quint64 heard = 0;       // when it last sent anything, as a count of the listener's reads
    QByteArray buffer;       // bytes after the last line feed, at most MaxLineBytes
    bool discarding = false; // inside an overlong line: drop everything up to the next line feed
    int lines = 0;           // complete lines received
    bool carriedText = false; // any byte other than a line feed arrived
};

Listener::Listener(quint16 port, Opener opener, QObject* parent)
    : QObject(parent), server_(new QTcpServer(this)), port_(port),
      opener_(opener ? std::move(opener) : Opener(&Listener::openDocument))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &Listener::listen);
    connect(server_, &QTcpServer::newConnection, this, &Listener::accept);
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        // The server pauses after an error such as running out of file descriptors; try again later
        // rather than in a tight loop.
        log(QStringLiteral("Hand-over connection not accepted: %1").arg(server_->errorString()),
            SystemLog::Level::Warning);
        QTimer::singleShot(FirstListenRetryMs, this, [this] {
            if (!shutDown_)
                server_->resumeAccepting();
        });
    });
    listen();
}

Listener::~Listener() = default;

bool Listener::isListening() const
{
    return server_->isListening();
}

quint16 Listener::port() const
{
    return server_->isListening() ? server_->serverPort() : port_;
}

void Listener::listen()
{
    if (shutDown_ || server_->isListening())
        return;
    if (server_->listen(QHostAddress::LocalHost, port_)) {
        if (listenFailed_)
            log(QStringLiteral("Listening for hand-overs on port %1").arg(port()));
        listenFailed_ = false;
        retryMs_ = FirstListenRetryMs;
        return;
    }
    // Usually the port is taken; it may come free later, so keep trying, ever less often.
    if (!listenFailed_)
        log(QStringLiteral("Cannot listen for hand-overs on port %1: %2; trying again")
                .arg(port_)
                .arg(server_->errorString()),
            SystemLog::Level::Warning);
    listenFailed_ = true;
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, LastListenRetryMs);
}

void Listener::shutdown()
{
    shutDown_ = true;
    retry_.stop();
    pending_.clear();
    server_->close();
    while (!connections_.empty())
        drop(*connections_.back());
}

void Listener::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Any local user can connect to a loopback port; only our own user may hand us documents. A peer
        // that no process holds any more has no owner and is refused as well.
        const std::optional<uid_t> owner = peerOwner(*socket);
        if (!socket->peerAddress().isLoopback() || !owner || *owner != ::getuid()) {
            log(QStringLiteral("Refused a hand-over connection from port %1 of %2")
                    .arg(socket->peerPort())
                    .arg(describeOwner(owner)),
                SystemLog::Level::Warning);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (int(connections_.size()) >= MaxConnections)
            makeRoom();
        take(socket);
    }
}

void Listener::take(QTcpSocket* socket)
{
    socket->setReadBufferSize(ReadBufferBytes);
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    c->socket = socket;
    c->heard = ++heard_;
    c->limit = new QTimer(socket);
    c->limit->setSingleShot(true);
    connect(c->limit, &QTimer::timeout, this, [this, c] {
        log(QStringLiteral("Closed a hand-over connection that did not finish its lines within %1 s")
                .arg(connectionLimitMs / 1000.0),
            SystemLog::Level::Warning);
        drop(*c);
    });
    c->limit->start(connectionLimitMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(*c); });
    connect(socket, &QTcpSocket::disconnected, this, [this, c] { ended(*c); });
    connections_.push_back(std::move(connection));
    // Bytes, and even the end, may have come with the connection already.
    if (socket->bytesAvailable() > 0)
        read(*c);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        ended(*c);
}

void Listener::makeRoom()
{
    const auto quietest = std::min_element(connections_.begin(), connections_.end(),
                                           [](const auto& x, const auto& y) { return x->heard < y->heard; });
    if (quietest == connections_.end())
        return;
    // One line for a flood rather than one per connection; the count follows when it is over.
    if (madeRoom_ == 0)
        log(QStringLiteral("All %1 hand-over connections are taken; the one silent longest is closed to make "
                           "room")
                .arg(MaxConnections),
            SystemLog::Level::Warning);
    ++madeRoom_;
    drop(**quietest);
}

void Listener::ended(Connection& connection)
{
    read(connection);
    if (!connection.buffer.isEmpty() || connection.discarding)
        log(QStringLiteral("Dropped an unfinished hand-over line"), SystemLog::Level::Warning);
    // A start without documents connects and ends without a word: it asks for the running program.
    const bool comeForward = !connection.carriedText;
    forget(connection);
    if (comeForward)
        QMetaObject::invokeMethod(this, &Listener::activate, Qt::QueuedConnection);
}

void Listener::drop(Connection& connection)
{
    QTcpSocket* socket = connection.socket;
    socket->disconnect(this);
    socket->abort();
    forget(connection);
}

void Listener::forget(Connection& connection)
{
    QTcpSocket* socket = connection.socket;
    socket->disconnect(this);
    connection.limit->disconnect(this);
    connection.limit->stop();
    socket->deleteLater();
    std::erase_if(connections_, [&connection](const auto& c) { return c.get() == &connection; });
    if (connections_.empty() && madeRoom_ > 1) {
        log(QStringLiteral("%1 hand-over connections were closed to make room").arg(madeRoom_),
            SystemLog::Level::Warning);
    }
    if (connections_.empty())
        madeRoom_ = 0;
}

void Listener::read(Connection& connection)
{
    const auto tooLong = [] {
        log(QStringLiteral("Dropped a hand-over line of more than %1 bytes").arg(MaxLineBytes),
            SystemLog::Level::Warning);
    };
    // Read in small steps: nothing here ever holds more than one line and one chunk.
    char chunk[4096];
    for (;;) {
        const qint64 n = connection.socket->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        connection.heard = ++heard_;
        if (!connection.carriedText && std::count(chunk, chunk + n, '\n') != n)
            connection.carriedText = true;
        const char* at = chunk;
        const char* const end = chunk + n;
        while (at < end) {
            const auto* lf = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            const qsizetype length = (lf ? lf : end) - at;
            if (!connection.discarding) {
                if (connection.buffer.size() + length > MaxLineBytes) {
                    tooLong();
                    connection.buffer = QByteArray();
                    connection.discarding = true;
                } else {
                    connection.buffer.append(at, length);
                }
            }
            if (!lf)
                break;
            if (connection.discarding) {
                connection.discarding = false; // the end of a line already dropped
            } else {
                ++connection.lines;
                takeLine(connection.buffer);
            }
            connection.buffer = QByteArray();
            at = lf + 1;
        }
    }
}

void Listener::takeLine(const QByteArray& line)
{
    if (shutDown_ || line.isEmpty())
        return;
    pending_.push_back(line);
    // Opening may show a modal box whose event loop delivers more socket events; running it from the event
    // loop rather than from inside a socket's signal keeps a socket from being deleted under its own handler.
    QMetaObject::invokeMethod(this, &Listener::drain, Qt::QueuedConnection);
}

void Listener::drain()
{
    // A pass already running (below a modal box) takes the new lines in turn, keeping their order.
    if (draining_)
        return;
    draining_ = true;
    const QPointer<Listener> alive(this);
    while (!pending_.empty() && !shutDown_) {
        const QByteArray line = std::move(pending_.front());
        pending_.pop_front();
        if (const std::optional<QString> path = resolve(line)) {
            opener_(*path);
            if (!alive)
                return;
        }
    }
    draining_ = false;
}

void Listener::activate()
{
    // From the event loop, like the opener: bringing windows forward may open them.
    if (!shutDown_ && activator)
        activator();
}

void Listener::comeForward()
{
    if (App* app = App::instance())
        app->comeForward();
}

void Listener::openDocument(const QString& path)
{
    Implicit<DocWindow>()->show();
    if (App* app = App::instance())
        app->OpenDocument(path);
}

// ---------------------------------------------------------------------------------------------------------
// Sender

Sender::Sender(quint16 port, int timeLimitMs, QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), port_(port)
{
    limit_.setSingleShot(true);
    limit_.setInterval(timeLimitMs);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (stage_ == Stage::Done)
            return;
        log(QStringLiteral("The running instance did not take the hand-over within %1 s")
                .arg(limit_.interval() / 1000.0),
            SystemLog::Level::Warning);
        socket_->abort();
        done();
    });
    retry_.setSingleShot(true);
    retry_.setInterval(RetryConnectMs);
    connect(&retry_, &QTimer::timeout, this, &Sender::connectToFirst);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        // Documents given in the same turn of the event loop as Init are queued first; they go out
        // together, last queued first.
        QMetaObject::invokeMethod(this, &Sender::connected, Qt::QueuedConnection);
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, &Sender::failed);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (stage_ == Stage::Connected || stage_ == Stage::Finishing)
            done();
    });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (stage_ == Stage::Finishing && socket_->bytesToWrite() == 0)
            shutDownWriting();
    });
}

Sender::~Sender() = default;

void Sender::start()
{
    if (stage_ != Stage::Idle)
        return;
    stage_ = Stage::Connecting;
    limit_.start();
    connectToFirst();
}

void Sender::connectToFirst()
{
    if (stage_ != Stage::Connecting)
        return;
    socket_->abort();
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
}

void Sender::failed()
{
    switch (stage_) {
    case Stage::Connecting:
        // The first instance may not listen yet (it has just taken the mutex) or may be waiting for the
        // port; try again until the time is up.
        if (!refusedBefore_)
            log(QStringLiteral("The running instance does not answer on port %1 (%2); trying again")
                    .arg(port_)
                    .arg(socket_->errorString()));
        refusedBefore_ = true;
        retry_.start();
        break;
    case Stage::Connected:
    case Stage::Finishing:
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            done();
        break;
    case Stage::Idle:
    case Stage::Done:
        break;
    }
}

void Sender::connected()
{
    if (stage_ != Stage::Connecting || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    // Any local user can listen on the port; paths go only to a program of our own user.
    const std::optional<uid_t> owner = peerOwner(*socket_);
    if (!owner || *owner != ::getuid()) {
        log(QStringLiteral("Port %1 belongs to a program of %2; documents not handed over")
                .arg(port_)
                .arg(describeOwner(owner)),
            SystemLog::Level::Warning);
        socket_->abort();
        done();
        return;
    }
    stage_ = Stage::Connected;
    while (!files_.isEmpty())
        write(files_.takeLast());
    socket_->flush();
    if (whenConnected)
        whenConnected();
}

void Sender::send(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute.contains(QLatin1Char('\n'))) {
        // The line feed ends a path on the wire; the first instance would open other files than this one.
        log(QStringLiteral("Cannot hand over a path with a line break: %1").arg(absolute),
            SystemLog::Level::Warning);
        return;
    }
    switch (stage_) {
    case Stage::Connected:
        write(absolute);
        socket_->flush();
        break;
    case Stage::Idle:
    case Stage::Connecting:
        files_.append(absolute);
        break;
    case Stage::Finishing:
    case Stage::Done:
        log(QStringLiteral("Too late to hand over %1").arg(absolute), SystemLog::Level::Warning);
        break;
    }
}

void Sender::write(const QString& path)
{
    socket_->write(path.toUtf8());
    socket_->write("\n", 1);
}

void Sender::finish()
{
    switch (stage_) {
    case Stage::Connected:
        stage_ = Stage::Finishing;
        socket_->flush();
        if (socket_->bytesToWrite() == 0)
            shutDownWriting();
        break;
    case Stage::Idle:
    case Stage::Connecting:
        socket_->abort();
        done();
        break;
    case Stage::Finishing:
    case Stage::Done:
        break;
    }
}

void Sender::shutDownWriting()
{
    // Only the write side ends: this end stays open, and so listed under our uid, until the first
    // instance has checked who we are and read everything; it then closes, and the disconnection ends
    // the hand-over. A closed end would soon be listed under no user and get refused.
    if (::shutdown(int(socket_->socketDescriptor()), SHUT_WR) != 0)
        socket_->disconnectFromHost();
}

void Sender::abort()
{
    stage_ = Stage::Done;
    limit_.stop();
    retry_.stop();
    socket_->abort();
}

void Sender::done()
{
    if (stage_ == Stage::Done)
        return;
    stage_ = Stage::Done;
    limit_.stop();
    retry_.stop();
    if (!files_.isEmpty())
        log(QStringLiteral("%1 document(s) not handed over to the running instance").arg(files_.size()),
            SystemLog::Level::Warning);
    // From the event loop: the callback may end the program and close this object's socket.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (whenDone)
                whenDone();
        },
        Qt::QueuedConnection);
}

} // namespace OnlyOneApp
