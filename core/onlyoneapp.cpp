#include "core/onlyoneapp.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "framework/dialogs.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "platform/localsocket.h"
#include "platform/namedmutex.h"
#include "platform/notifier.h"
#include "projectwindow/docwindow.h"
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OnlyOneApp {

bool SecondInstance = false;
std::function<void(const QStringList& documents)> whenFirstInstance;

namespace {

constexpr int RetryConnectMs = 250;
constexpr int FirstListenRetryMs = 1000;
constexpr int LastListenRetryMs = 30000;
// A connection is read in steps of this size, and at most this many steps at a time, so that one busy
// connection never keeps the others (and the program) waiting.
constexpr int ReadChunkBytes = 4096;
constexpr int ReadChunksAtOnce = 16;

struct Module {
    std::unique_ptr<NamedMutex> mutex;
    QPointer<Listener> listener;
    QPointer<Sender> sender;
    QString lockFile; // empty: the one named after the bundle identifier
    QString socketPath;
    int timeLimitMs = HandOverMs;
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

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The length of the valid UTF-8 sequence at `at` that encodes a printable character, or 0.
int printableSequence(const unsigned char* at, const unsigned char* end)
{
    const unsigned char lead = *at;
    if (lead < 0x80)
        return lead >= 0x20 && lead < 0x7f && lead != '\\' ? 1 : 0;
    const int length = lead >= 0xf0 && lead < 0xf5 ? 4
                       : lead >= 0xe0              ? (lead < 0xf0 ? 3 : 0)
                       : lead >= 0xc2              ? 2
                                                   : 0;
    if (length == 0 || end - at < length)
        return 0;
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char*>(at), length);
    const char32_t code = decoded.size() == 1 ? decoded[0].unicode() : decoded.toUcs4().value(0, 0xfffd);
    if (code == 0xfffd || QChar::category(code) == QChar::Other_Control ||
        QChar::category(code) == QChar::Other_Format || QChar::category(code) == QChar::Separator_Line ||
        QChar::category(code) == QChar::Separator_Paragraph)
        return 0;
    return length;
}

// Bytes from outside as they may stand in a log line: printable characters as they are, every other byte
// (control characters, broken UTF-8, the backslash itself) as \xNN, so that a line can neither break the
// log's lines nor pass for something else; long ones cut.
QString forLog(const QByteArray& raw)
{
    constexpr qsizetype MaxBytes = 512;
    const auto* at = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* const end = at + std::min(raw.size(), MaxBytes);
    QString text;
    while (at < end) {
        if (const int n = printableSequence(at, end)) {
            text += QString::fromUtf8(reinterpret_cast<const char*>(at), n);
            at += n;
        } else {
            text += QStringLiteral("\\x%1").arg(*at, 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    if (raw.size() > MaxBytes)
        text += QStringLiteral("... (%1 bytes)").arg(raw.size());
    return text;
}

QString forLog(const QString& path)
{
    return forLog(path.toUtf8());
}

// A received line as the path to open, or nothing (noted as trouble) when it names nothing that exists.
// Anybody of this user may write anything here, so what is ignored is summed up like other trouble.
std::optional<QString> resolve(const QByteArray& line, TroubleLog& trouble)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line.contains('\0')) {
        // The file system would read only up to the zero byte: another file than the one named.
        trouble.note(TroubleLog::Kind::Ignored,
                     QStringLiteral("Ignored a handed-over path with a zero byte: %1").arg(forLog(line)));
        return std::nullopt;
    }
    const QString path = QString::fromUtf8(line);
    if (!QDir::isAbsolutePath(path)) {
        trouble.note(TroubleLog::Kind::Ignored,
                     QStringLiteral("Ignored a handed-over path that is not absolute: %1").arg(forLog(line)));
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(path);
    if (!QFileInfo::exists(clean)) {
        trouble.note(TroubleLog::Kind::Ignored,
                     QStringLiteral("Ignored a handed-over path that does not exist: %1").arg(forLog(line)));
        return std::nullopt;
    }
    return clean;
}

// True once the other end of a connection has closed altogether, not only ended its writing: a second
// instance ends its writing and then waits for us, and closes only when it stops waiting.
bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

void startListening(Module& m)
{
    if (!m.socketPath.isEmpty())
        m.listener = new Listener(m.socketPath);
}

// The second instance's hand-over is over.
void handOverEnded(Sender::Outcome outcome)
{
    Module& m = module();
    App* app = App::instance();
    const QStringList documents = m.sender ? m.sender->documents() : QStringList();
    switch (outcome) {
    case Sender::Outcome::Delivered:
        // This process has no window; once the documents are handed over there is nothing left for it to do.
        if (app)
            app->quit(0);
        break;
    case Sender::Outcome::BecameFirst:
        SecondInstance = false;
        if (m.sender) {
            m.sender->deleteLater();
            m.sender = nullptr;
        }
        startListening(m);
        if (whenFirstInstance)
            whenFirstInstance(documents);
        break;
    case Sender::Outcome::NotDelivered:
        if (!documents.isEmpty()) {
            // Never end silently with documents unopened: the running program holds the lock, so this start
            // cannot open them itself.
            Dialogs::instance().messageBox(
                LocalizationModule::GetLocalized(
                    "Kalupter läuft bereits, hat diese Dokumente aber nicht innerhalb von 10 Sekunden "
                    "angenommen:\n\n$1",
                    documents.join(QLatin1Char('\n'))));
        }
        if (app)
            app->quit(documents.isEmpty() ? 0 : 1);
        break;
    }
}

} // namespace

QString socketPathFor(const QString& lockFile)
{
    if (lockFile.isEmpty())
        return {};
    const QString base = lockFile.endsWith(QLatin1String(".lock")) ? lockFile.chopped(5) : lockFile;
    return base + QStringLiteral(".socket");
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
    QString fallback;
    const QString lockFile =
        m.lockFile.isEmpty() ? NamedMutex::lockFileFor(QString::fromLatin1(BundleIdentifier), &error, &fallback)
                             : m.lockFile;
    if (!fallback.isEmpty())
        log(QStringLiteral("%1; the single-instance lock and the hand-over socket are in %2 instead")
                .arg(fallback, QFileInfo(lockFile).path()),
            SystemLog::Level::Warning);
    m.socketPath = socketPathFor(lockFile);
    m.mutex = std::make_unique<NamedMutex>(lockFile);
    const NamedMutex::Result result = m.mutex->tryEnter();
    for (const QString& removed : m.mutex->removed())
        log(removed, SystemLog::Level::Warning);
    switch (result) {
    case NamedMutex::Result::Failed:
        // Better two instances than none. Without the lock the socket is not ours to replace, so this one
        // takes no hand-overs.
        log(QStringLiteral("No single-instance lock (%1); starting as the first instance, without hand-overs")
                .arg(lockFile.isEmpty() ? error : m.mutex->errorString()),
            SystemLog::Level::Warning);
        return false;
    case NamedMutex::Result::Entered:
        startListening(m);
        return false;
    case NamedMutex::Result::HeldElsewhere:
        break;
    }

    SecondInstance = true;
    m.sender = new Sender(m.socketPath, m.timeLimitMs);
    m.sender->tryBecomeFirst = [] {
        Module& m = module();
        return m.mutex && m.mutex->tryEnter() == NamedMutex::Result::Entered;
    };
    m.sender->whenDone = handOverEnded;
    m.sender->start();
    return true;
}

void Open(const QString& path)
{
    if (Sender* sender = module().sender) {
        sender->send(path);
        return;
    }
    log(QStringLiteral("No hand-over connection for %1").arg(forLog(path)), SystemLog::Level::Warning);
}

void stopAccepting()
{
    if (Listener* listener = module().listener)
        listener->shutdown();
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

void setLockFileForTesting(const QString& path)
{
    module().lockFile = path;
}

void setTimeLimitForTesting(int ms)
{
    module().timeLimitMs = ms;
}

QString listeningPath()
{
    const Module& m = module();
    return m.listener && m.listener->isListening() ? m.listener->socketPath() : QString();
}

void resetForTesting()
{
    close();
    Module& m = module();
    m.mutex.reset();
    m.lockFile.clear();
    m.socketPath.clear();
    m.timeLimitMs = HandOverMs;
    m.initialised = false;
    SecondInstance = false;
    whenFirstInstance = {};
}

// ---------------------------------------------------------------------------------------------------------
// TroubleLog

TroubleLog::TroubleLog(QObject* parent) : QObject(parent)
{
    period_.setSingleShot(true);
    connect(&period_, &QTimer::timeout, this, &TroubleLog::periodEnded);
}

void TroubleLog::note(Kind kind, const QString& details)
{
    if (!any_) {
        any_ = true;
        log(details, SystemLog::Level::Warning);
        period_.start(periodMs);
        return;
    }
    ++counts_[int(kind)];
}

void TroubleLog::periodEnded()
{
    static const char* const what[KindCount] = {
        "%1 connection(s) of other users refused",
        "%1 connection(s) closed that did not finish their lines in time",
        "%1 unfinished line(s) dropped",
        "%1 overlong line(s) dropped",
        "%1 connection(s) closed to make room",
        "%1 line(s) naming no existing absolute path ignored",
        "%1 line(s) withdrawn by their sender",
    };
    QStringList parts;
    for (int i = 0; i < KindCount; ++i) {
        if (counts_[i] > 0)
            parts << QString::fromLatin1(what[i]).arg(counts_[i]);
        counts_[i] = 0;
    }
    if (parts.isEmpty()) {
        any_ = false; // quiet for a whole period: the next trouble is logged as it comes
        return;
    }
    log(QStringLiteral("Hand-over trouble in the last %1 s: %2").arg(periodMs / 1000.0).arg(parts.join(", ")),
        SystemLog::Level::Warning);
    period_.start(periodMs);
}

// ---------------------------------------------------------------------------------------------------------
// Listener

struct Listener::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* limit = nullptr;  // the time it has for its lines
    quint64 heard = 0;        // when it last sent anything, as a count of the listener's reads
    QByteArray buffer;        // bytes after the last line feed, at most MaxLineBytes
    bool discarding = false;  // inside an overlong line: drop everything up to the next line feed
    bool carriedText = false; // any byte other than a line feed arrived
    quint64 serial = 0;       // tells its lines from those of other connections
    bool withdrawn = false;   // the sender gave up on its lines
    qsizetype withdrawnLines = 0; // lines read after the sender had given up, not taken
};

Listener::Listener(QString socketPath, Opener opener, QObject* parent)
    : QObject(parent), ownUid(::getuid()), trouble(this), path_(std::move(socketPath)),
      opener_(opener ? std::move(opener) : Opener(&Listener::openDocument))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &Listener::listen);
    notReady_.setSingleShot(true);
    notReady_.setInterval(DatabaseRetryMs);
    connect(&notReady_, &QTimer::timeout, this, &Listener::drain);
    listen();
}

Listener::~Listener()
{
    shutDown_ = true;
    stopListening();
    for (const auto& c : connections_) {
        c->notifier->setEnabled(false);
        ::close(c->fd);
    }
}

void Listener::listen()
{
    if (shutDown_ || fd_ >= 0)
        return;
    QString error;
    const int fd = LocalSocket::listenAt(path_, &error);
    if (fd < 0) {
        // The folder may be cleaned up under us or come back later; keep trying, ever less often.
        if (!listenFailed_)
            log(QStringLiteral("Cannot listen for hand-overs: %1; trying again").arg(error),
                SystemLog::Level::Warning);
        listenFailed_ = true;
        retry_.start(retryMs_);
        retryMs_ = std::min(retryMs_ * 2, LastListenRetryMs);
        return;
    }
    fd_ = fd;
    file_ = LocalSocket::fileId(path_);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Listener::accept);
    if (listenFailed_)
        log(QStringLiteral("Listening for hand-overs at %1").arg(path_));
    listenFailed_ = false;
    retryMs_ = FirstListenRetryMs;
}

void Listener::stopListening()
{
    retry_.stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        // Only the file we put there: a later first instance may have replaced it already.
        if (file_)
            LocalSocket::removeIfSame(path_, *file_);
        ::close(fd_);
        fd_ = -1;
    }
}

void Listener::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    stopListening();
    for (const Pending& pending : pending_)
        if (!pending.line.isEmpty())
            log(QStringLiteral("Not opened, the program is quitting: %1").arg(forLog(pending.line)),
                SystemLog::Level::Warning);
    pending_.clear();
    while (!connections_.empty())
        drop(*connections_.back());
}

void Listener::accept()
{
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the connections wait in the queue; try again later rather than
            // in a tight loop.
            log(QStringLiteral("Hand-over connection not accepted: %1").arg(systemError(errno)),
                SystemLog::Level::Warning);
            notifier_->setEnabled(false);
            QTimer::singleShot(FirstListenRetryMs, this, [this] {
                if (!shutDown_ && notifier_)
                    notifier_->setEnabled(true);
            });
            return;
        }
        // The socket lies in a folder of our own, but root may enter it: only our own user may hand us
        // documents.
        const std::optional<LocalSocket::Peer> peer = LocalSocket::peerOf(fd);
        if (!peer || peer->uid != ownUid) {
            trouble.note(TroubleLog::Kind::Refused,
                         peer ? QStringLiteral("Refused a hand-over connection of user %1 (process %2)")
                                    .arg(peer->uid)
                                    .arg(peer->pid)
                              : QStringLiteral("Refused a hand-over connection of an unknown user"));
            ::close(fd);
            continue;
        }
        if (int(connections_.size()) >= MaxConnections)
            makeRoom();
        take(fd);
    }
}

void Listener::take(int fd)
{
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    c->fd = fd;
    c->heard = ++heard_;
    c->serial = ++serials_;
    c->limit = new QTimer(this);
    c->limit->setSingleShot(true);
    connect(c->limit, &QTimer::timeout, this, [this, c] {
        trouble.note(TroubleLog::Kind::OutOfTime,
                     QStringLiteral("Closed a hand-over connection that did not finish its lines within %1 s")
                         .arg(connectionLimitMs / 1000.0));
        drop(*c);
    });
    c->limit->start(connectionLimitMs);
    c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { read(*c); });
    connections_.push_back(std::move(connection));
    // Bytes, and even the end, may have come with the connection already.
    read(*c);
}

void Listener::makeRoom()
{
    const auto quietest = std::min_element(connections_.begin(), connections_.end(),
                                           [](const auto& x, const auto& y) { return x->heard < y->heard; });
    if (quietest == connections_.end())
        return;
    trouble.note(TroubleLog::Kind::MadeRoom,
                 QStringLiteral("All %1 hand-over connections are taken; the one silent longest is closed to "
                                "make room")
                     .arg(MaxConnections));
    drop(**quietest);
}

void Listener::ended(Connection& connection)
{
    if (!connection.buffer.isEmpty() || connection.discarding)
        trouble.note(TroubleLog::Kind::Unfinished, QStringLiteral("Dropped an unfinished hand-over line"));
    // Lines of a sender that has gone are not opened: it has told its user that they were not taken.
    if (!connection.withdrawn && hungUp(connection.fd))
        connection.withdrawn = true;
    if (connection.withdrawn) {
        const quint64 serial = connection.serial;
        const auto gone =
            std::erase_if(pending_, [serial](const Pending& p) { return p.connection == serial; });
        if (gone > 0 || connection.withdrawnLines > 0)
            trouble.note(TroubleLog::Kind::Withdrawn,
                         QStringLiteral("The sender of %1 handed-over line(s) gave up before they were read; "
                                        "they are not opened")
                             .arg(qsizetype(gone) + connection.withdrawnLines));
    }
    // A start without documents connects and ends without a word: it asks for the running program.
    const bool comeForward = !connection.carriedText;
    drop(connection);
    if (comeForward && !shutDown_) {
        // In turn with the documents, and like them only once the database can be read.
        pending_.push_back(Pending{});
        QMetaObject::invokeMethod(this, &Listener::drain, Qt::QueuedConnection);
    }
}

void Listener::drop(Connection& connection)
{
    // Closing with bytes still unread tells the sender that its lines did not arrive.
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater();
    connection.limit->stop();
    connection.limit->deleteLater();
    ::close(connection.fd);
    std::erase_if(connections_, [&connection](const auto& c) { return c.get() == &connection; });
}

void Listener::read(Connection& connection)
{
    // Read in small steps: nothing here ever holds more than one line and one chunk.
    char chunk[ReadChunkBytes];
    // A sender that has closed its end before its lines were read gave up on them (its time ran out while
    // this program stood still): what it wrote is read to the end but not taken.
    if (!connection.withdrawn && hungUp(connection.fd))
        connection.withdrawn = true;
    for (int step = 0; step < ReadChunksAtOnce; ++step) {
        const ssize_t n = ::read(connection.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            ended(connection); // forgets the connection
            return;
        }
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
                    trouble.note(TroubleLog::Kind::Overlong,
                                 QStringLiteral("Dropped a hand-over line of more than %1 bytes").arg(MaxLineBytes));
                    connection.buffer = QByteArray();
                    connection.discarding = true;
                } else {
                    connection.buffer.append(at, length);
                }
            }
            if (!lf)
                break;
            if (connection.discarding)
                connection.discarding = false; // the end of a line already dropped
            else if (connection.withdrawn)
                connection.withdrawnLines += connection.buffer.isEmpty() ? 0 : 1;
            else
                takeLine(connection.buffer, connection.serial);
            connection.buffer = QByteArray();
            at = lf + 1;
        }
    }
}

void Listener::takeLine(const QByteArray& line, quint64 connection)
{
    if (shutDown_ || line.isEmpty())
        return;
    pending_.push_back(Pending{line, connection});
    // Opening may show a modal box whose event loop delivers more socket events; running it from the event
    // loop rather than from inside a notifier's signal keeps a connection from being closed under its own
    // handler.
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
        if (ready && !ready()) {
            if (!waitLogged_) {
                log(QStringLiteral(
                        "Another program holds the database; the hand-over waits until it lets go"),
                    SystemLog::Level::Notice);
                waitLogged_ = true;
            }
            // Once for documents: a start without them asks for nothing the user waits to see.
            if (!waitNoticed_ && std::any_of(pending_.begin(), pending_.end(),
                                             [](const Pending& p) { return !p.line.isEmpty(); })) {
                Notifier::instance().notice(LocalizationModule::GetLocalized(QStringLiteral(
                    "Die Datenbank ist gerade von einem anderen Programm belegt. Kalupter öffnet "
                    "die übergebenen Dateien, sobald sie wieder frei ist.")));
                waitNoticed_ = true;
            }
            notReady_.start();
            break;
        }
        if (waitLogged_) {
            log(QStringLiteral("The database is free again; the hand-over goes on"),
                SystemLog::Level::Notice);
            waitLogged_ = false;
            waitNoticed_ = false;
        }
        const QByteArray line = std::move(pending_.front().line);
        pending_.pop_front();
        if (line.isEmpty()) { // a start without documents
            activate();
            if (!alive)
                return;
        } else if (const std::optional<QString> path = resolve(line, trouble)) {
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

bool Listener::databaseFree()
{
    return !DBUtil::myDatabase || !DBUtil::myDatabase->heldElsewhere();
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

Sender::Sender(QString socketPath, int timeLimitMs, QObject* parent)
    : QObject(parent), ownUid(::getuid()), path_(std::move(socketPath))
{
    limit_.setSingleShot(true);
    limit_.setInterval(timeLimitMs);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (stage_ == Stage::Done)
            return;
        log(QStringLiteral("The running instance did not take the hand-over within %1 s")
                .arg(limit_.interval() / 1000.0),
            SystemLog::Level::Warning);
        done(Outcome::NotDelivered);
    });
    retry_.setSingleShot(true);
    retry_.setInterval(RetryConnectMs);
    connect(&retry_, &QTimer::timeout, this, &Sender::connectToFirst);
}

Sender::~Sender()
{
    closeSocket();
}

QStringList Sender::documents() const
{
    QStringList all = wire_;
    for (auto it = files_.crbegin(); it != files_.crend(); ++it)
        all << *it;
    return all;
}

void Sender::start()
{
    if (stage_ != Stage::Idle)
        return;
    stage_ = Stage::Connecting;
    limit_.start();
    connectToFirst();
}

void Sender::closeSocket()
{
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
    writeShut_ = false;
}

void Sender::connectToFirst()
{
    if (stage_ != Stage::Connecting)
        return;
    closeSocket();
    const int fd = LocalSocket::connectTo(path_);
    if (fd < 0) {
        unreachable(systemError(errno));
        return;
    }
    fd_ = fd;
    // Only our own user's program gets our paths. A socket of somebody else's in our place is not the
    // running program's: that one puts its own there once it listens, so this start waits for it as for one
    // that does not answer yet, and reports its documents in the end if it never comes.
    const std::optional<LocalSocket::Peer> peer = LocalSocket::peerOf(fd_);
    if (!peer || peer->uid != ownUid) {
        const QString owner =
            peer ? QStringLiteral("user %1").arg(peer->uid) : QStringLiteral("an unknown user");
        if (!strangerLogged_)
            log(QStringLiteral("The hand-over socket %1 belongs to a program of %2; nothing is handed to it")
                    .arg(path_, owner),
                SystemLog::Level::Warning);
        strangerLogged_ = true;
        closeSocket();
        unreachable(QStringLiteral("a socket of %1").arg(owner));
        return;
    }
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &Sender::readable);
    // Documents given in the same turn of the event loop as Init are queued first; they go out together,
    // last queued first.
    QMetaObject::invokeMethod(this, &Sender::connected, Qt::QueuedConnection);
}

void Sender::unreachable(const QString& why)
{
    // The first instance may have just taken the lock and not listen yet, or be quitting: once its process
    // has ended, this start takes its place.
    if (tryBecomeFirst && tryBecomeFirst()) {
        log(QStringLiteral("The running instance has ended; this start carries on as the first instance"));
        done(Outcome::BecameFirst);
        return;
    }
    if (!unreachableBefore_)
        log(QStringLiteral("The running instance does not answer at %1 (%2); trying again").arg(path_, why));
    unreachableBefore_ = true;
    retry_.start();
}

void Sender::connected()
{
    if (stage_ != Stage::Connecting || fd_ < 0)
        return;
    stage_ = Stage::Connected;
    while (!files_.isEmpty())
        wire_ << files_.takeLast();
    for (const QString& path : std::as_const(wire_))
        write(path);
    flushOut();
    if (stage_ == Stage::Connected && whenConnected)
        whenConnected();
}

void Sender::send(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute.contains(QLatin1Char('\n'))) {
        // The line feed ends a path on the wire; the first instance would open other files than this one.
        log(QStringLiteral("Cannot hand over a path with a line break: %1").arg(forLog(absolute)),
            SystemLog::Level::Warning);
        return;
    }
    switch (stage_) {
    case Stage::Connected:
        wire_ << absolute;
        write(absolute);
        flushOut();
        break;
    case Stage::Idle:
    case Stage::Connecting:
        files_.append(absolute);
        break;
    case Stage::Finishing:
    case Stage::Done:
        if (stage_ == Stage::Done && outcome_ == Outcome::BecameFirst) {
            files_.append(absolute); // this process opens it itself
            break;
        }
        // The connection is ended already: the document is reported with those not handed over, never
        // just dropped.
        log(QStringLiteral("Too late to hand over %1").arg(forLog(absolute)), SystemLog::Level::Warning);
        if (!reported_)
            files_.append(absolute);
        break;
    }
}

void Sender::write(const QString& path)
{
    out_ += path.toUtf8();
    out_ += '\n';
}

void Sender::flushOut()
{
    while (!out_.isEmpty()) {
        const ssize_t n = ::send(fd_, out_.constData(), size_t(out_.size()), MSG_NOSIGNAL);
        if (n > 0) {
            out_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!writeNotifier_) {
                writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
                connect(writeNotifier_, &QSocketNotifier::activated, this, &Sender::flushOut);
            }
            writeNotifier_->setEnabled(true);
            return;
        }
        lost(systemError(errno));
        return;
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    if (stage_ == Stage::Finishing && !writeShut_) {
        // Only the write side ends: the first instance reads to this end and then closes, which tells us
        // that everything arrived.
        ::shutdown(fd_, SHUT_WR);
        writeShut_ = true;
    }
}

void Sender::readable()
{
    char ignored[256];
    const ssize_t n = ::read(fd_, ignored, sizeof ignored);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
        return; // the first instance never writes
    if (n == 0 && stage_ == Stage::Finishing && writeShut_) {
        wire_.clear();
        done(files_.isEmpty() ? Outcome::Delivered : Outcome::NotDelivered);
        return;
    }
    // Closed with our lines unread (ECONNRESET), or before we had finished: the first instance is quitting
    // or threw us out.
    lost(n == 0 ? QStringLiteral("closed early") : systemError(errno));
}

void Sender::lost(const QString& why)
{
    log(QStringLiteral("The running instance did not read the hand-over (%1); trying again").arg(why));
    closeSocket();
    stage_ = Stage::Connecting;
    retry_.start();
}

void Sender::finish()
{
    switch (stage_) {
    case Stage::Connected:
        stage_ = Stage::Finishing;
        flushOut();
        break;
    case Stage::Idle:
    case Stage::Connecting:
        done(documents().isEmpty() ? Outcome::Delivered : Outcome::NotDelivered);
        break;
    case Stage::Finishing:
    case Stage::Done:
        break;
    }
}

void Sender::abort()
{
    stage_ = Stage::Done;
    limit_.stop();
    retry_.stop();
    closeSocket();
}

void Sender::done(Outcome outcome)
{
    if (stage_ == Stage::Done)
        return;
    stage_ = Stage::Done;
    outcome_ = outcome;
    limit_.stop();
    retry_.stop();
    closeSocket();
    if (outcome == Outcome::NotDelivered && !documents().isEmpty())
        log(QStringLiteral("%1 document(s) not handed over to the running instance").arg(documents().size()),
            SystemLog::Level::Warning);
    // From the event loop: the callback may end the program or show a box.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Documents given after the end (in the same turn as a failure found at once) join the report.
            if (outcome_ == Outcome::Delivered && !documents().isEmpty())
                outcome_ = Outcome::NotDelivered;
            reported_ = true;
            if (whenDone)
                whenDone(outcome_);
        },
        Qt::QueuedConnection);
}

} // namespace OnlyOneApp
