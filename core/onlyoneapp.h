#pragma once
// The single-instance guard. The first instance of the program holds a named mutex for its whole run and
// listens on the loopback interface; a later start finds the mutex taken, hands the documents it was given to
// the first instance over TCP (one line per document: its absolute path in UTF-8 and a line feed), and ends.
// A connection without any line asks the first instance to come forward.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace OnlyOneApp {

// The name of the mutex, the same in every instance of the program.
inline constexpr char BundleIdentifier[] = "de.kalupter.Kalupter";
inline constexpr quint16 Port = 9091;
// How long a second instance tries to hand its documents over, from Init on.
inline constexpr int HandOverMs = 10000;
// PATH_MAX: no path on this system is longer, so a longer line is no path.
inline constexpr int MaxLineBytes = 4096;
// A connection that has not finished its lines by then is closed; a second instance gives up after as long.
inline constexpr int ConnectionLimitMs = HandOverMs;
// Connections held at once; a flood of them must not use up the program's descriptors.
inline constexpr int MaxConnections = 64;

// True when another instance held the mutex at start-up; this process then only hands documents over.
extern bool SecondInstance;

// True when another instance runs (this one is a second instance), false in the first instance.
bool Init();
// Second instance: hands the document (a path) to the first instance, at once when connected, else once
// the connection is up.
void Open(const QString& path);
// Ends the hand-over at shutdown; safe in every state, also before Init and twice. The first instance keeps
// holding the mutex until its process ends, so no new first instance starts while this one still shuts down.
void close();

// Test hooks: another port (0: any free one), another lock file, the port actually listened on (0 when not
// listening), and a clean slate with the mutex released.
void setPortForTesting(quint16 port);
void setLockFileForTesting(const QString& path);
quint16 listeningPort();
void resetForTesting();

// Who owns the other end of a connection; nothing when it cannot be told.
using PeerOwner = std::function<std::optional<uid_t>(const QTcpSocket&)>;
// A client: nothing when no process holds its end any more (it died, and its end lingers under uid 0).
std::optional<uid_t> ownerOfPeer(const QTcpSocket& socket);
// The first instance's end: a connection still waiting to be accepted there has no descriptor yet but
// belongs to the listener's owner.
std::optional<uid_t> ownerOfServer(const QTcpSocket& socket);

// The first instance's end: listens on 127.0.0.1, serves up to MaxConnections at once, takes connections of
// this user only, and hands each complete line that names an existing absolute path to the opener, in the
// order the lines arrived. A connection that ends without any line is a start without documents: the
// activator brings the running instance forward. A connection gets ConnectionLimitMs for its lines; when all
// places are taken, the connection that has been silent longest makes room, so a flood of idle connections
// never keeps a real hand-over out.
class Listener : public QObject {
public:
    using Opener = std::function<void(const QString& path)>;
    using Activator = std::function<void()>;
    // An empty opener stands for openDocument.
    explicit Listener(quint16 port, Opener opener = {}, QObject* parent = nullptr);
    ~Listener() override;

    bool isListening() const;
    quint16 port() const;
    // Connections held now.
    int connectionCount() const { return int(connections_.size()); }
    // Stops listening and drops every connection and every line not yet opened.
    void shutdown();
    // Shows the project window and passes the path to the application's open-document handling.
    static void openDocument(const QString& path);
    // Brings the running instance forward, as a start without documents asks.
    static void comeForward();

    PeerOwner peerOwner = ownerOfPeer;
    Activator activator = &Listener::comeForward;
    // How long a connection has for its lines (tests shorten it).
    int connectionLimitMs = ConnectionLimitMs;

private:
    struct Connection;
    void listen();
    void accept();
    void take(QTcpSocket* socket);
    void read(Connection& connection);
    void takeLine(const QByteArray& line);
    void drain();
    void activate();
    // The peer closed its end: every connection that ends on its own passes here, once.
    void ended(Connection& connection);
    // This end closes the connection (time limit, making room, shutdown).
    void drop(Connection& connection);
    void forget(Connection& connection);
    void makeRoom();

    QTcpServer* server_;
    quint16 port_;
    Opener opener_;
    QTimer retry_;
    int retryMs_ = 1000;
    bool listenFailed_ = false;
    bool shutDown_ = false;
    bool draining_ = false;
    std::deque<QByteArray> pending_; // complete lines not yet opened
    std::vector<std::unique_ptr<Connection>> connections_;
    int madeRoom_ = 0;  // connections closed to make room since the last log line about it
    quint64 heard_ = 0; // counts reads, to tell which connection was silent longest
};

// A second instance's end: connects to the first instance, queues documents until the connection is up,
// then writes them (those queued last first) and, by default, ends the connection. A connection that is
// refused is tried again until the time limit; then the hand-over gives up.
class Sender : public QObject {
public:
    Sender(quint16 port, int timeLimitMs, QObject* parent = nullptr);
    ~Sender() override;

    // Connects and starts the time limit.
    void start();
    void send(const QString& path);
    // Ends the connection once everything is written; whenDone follows when the first instance has closed
    // its end.
    void finish();
    // Stops at once, without whenDone.
    void abort();
    bool isConnected() const { return stage_ == Stage::Connected; }
    bool isDone() const { return stage_ == Stage::Done; }
    QStringList queued() const { return files_; }

    // Runs once the connection is up and the queue is written; empty: the connection stays up for more.
    std::function<void()> whenConnected = [this] { finish(); };
    // Runs once, from the event loop, when the hand-over is over: delivered, refused, or out of time.
    std::function<void()> whenDone;
    PeerOwner peerOwner = ownerOfServer;

private:
    enum class Stage { Idle, Connecting, Connected, Finishing, Done };
    void connectToFirst();
    void connected();
    void failed();
    void write(const QString& path);
    void shutDownWriting();
    void done();

    QTcpSocket* socket_;
    quint16 port_;
    QTimer limit_;
    QTimer retry_;
    Stage stage_ = Stage::Idle;
    bool refusedBefore_ = false;
    QStringList files_;
};

} // namespace OnlyOneApp
