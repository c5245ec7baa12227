#pragma once
// The single-instance guard, one program per login session. The first instance holds a named mutex (a lock
// file in the session's runtime folder) for its whole run and listens on a Unix domain socket beside it; a
// later start finds the mutex taken, hands the documents it was given to the first instance (one line per
// document: its absolute path in UTF-8 and a line feed) and ends. A connection without any line asks the
// first instance to come forward. The first instance never writes: it closes a connection once it has read
// it to its end, and a connection closed with bytes still unread (the first instance quit meanwhile) tells
// the second instance that its documents did not arrive. A second instance that gives up closes its end
// altogether instead of waiting; lines the first instance reads from such a connection afterwards (it stood
// still meanwhile) are withdrawn, never opened, as the second instance has told its user they were not taken.
#include "platform/localsocket.h"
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

class QSocketNotifier;

namespace OnlyOneApp {

// The name of the mutex and of the socket, the same in every instance of the program.
inline constexpr char BundleIdentifier[] = "de.kalupter.Kalupter";
// How long a second instance tries to hand its documents over, from Init on.
inline constexpr int HandOverMs = 10000;
// PATH_MAX: no path on this system is longer, so a longer line is no path.
inline constexpr int MaxLineBytes = 4096;
// A connection that has not finished its lines by then is closed; a second instance gives up after as long.
inline constexpr int ConnectionLimitMs = HandOverMs;
// Connections held at once; a flood of them must not use up the program's descriptors.
inline constexpr int MaxConnections = 64;
// Trouble with hand-over connections (refused, out of time, unfinished) is logged once as it starts, then
// counted and summed up in one line per this period.
inline constexpr int TroubleLogPeriodMs = 60000;
// While another program holds the database, handed-over documents wait and are tried again this often.
inline constexpr int DatabaseRetryMs = 250;

// True while another instance holds the mutex; this process then only hands documents over.
extern bool SecondInstance;

// True when another instance runs (this one is a second instance), false in the first instance.
bool Init();
// Second instance: hands the document (a path) to the first instance, at once when connected, else once
// the connection is up.
void Open(const QString& path);
// The first instance starts to quit: no more hand-overs are taken, so a start from now on waits for this
// process to end and then becomes the first instance itself.
void stopAccepting();
// Ends the hand-over at shutdown; safe in every state, also before Init and twice. The first instance keeps
// holding the mutex until its process ends, so no new first instance starts while this one still shuts down.
void close();

// A second instance whose first instance ended before taking its documents becomes the first instance: this
// runs then, with the documents it was given in the order they would have been handed over. The program
// carries on with its start-up there.
extern std::function<void(const QStringList& documents)> whenFirstInstance;

// The socket of the first instance beside the lock file.
QString socketPathFor(const QString& lockFile);

// Test hooks: another lock file (the socket lies beside it), a shorter hand-over, the socket listened on (empty when not
// listening), and a clean slate with the mutex released.
void setLockFileForTesting(const QString& path);
void setTimeLimitForTesting(int ms);
QString listeningPath();
void resetForTesting();

// Counts trouble with hand-over connections: the first of a period is logged at once with its details, the
// rest are summed up in one line when the period ends.
class TroubleLog : public QObject {
public:
    enum class Kind { Refused, OutOfTime, Unfinished, Overlong, MadeRoom, Ignored, Withdrawn };
    static constexpr int KindCount = 7;
    explicit TroubleLog(QObject* parent = nullptr);
    void note(Kind kind, const QString& details);
    int periodMs = TroubleLogPeriodMs;

private:
    void periodEnded();
    QTimer period_;
    int counts_[KindCount] = {};
    bool any_ = false;
};

// The first instance's end: listens on the socket, serves up to MaxConnections at once, takes connections of
// this user only, and hands each complete line that names an existing absolute path to the opener, in the
// order the lines arrived. A connection that ends without any line is a start without documents: the
// activator brings the running instance forward. Both wait in their order while ready() says no. A
// connection gets ConnectionLimitMs for its lines; when all places are taken, the connection that has been
// silent longest makes room, so a flood of idle connections never keeps a real hand-over out.
class Listener : public QObject {
public:
    using Opener = std::function<void(const QString& path)>;
    using Activator = std::function<void()>;
    using Ready = std::function<bool()>;
    // An empty opener stands for openDocument. The caller holds the lock that guards `socketPath`.
    explicit Listener(QString socketPath, Opener opener = {}, QObject* parent = nullptr);
    ~Listener() override;

    bool isListening() const { return fd_ >= 0; }
    QString socketPath() const { return path_; }
    // Connections held now.
    int connectionCount() const { return int(connections_.size()); }
    // Stops listening, removes the socket file and drops every connection; connections not yet read to their
    // end are closed with their bytes unread, so their senders learn that nothing arrived. Lines read but not
    // yet opened are logged as not opened.
    void shutdown();
    // Shows the project window and passes the path to the application's open-document handling.
    static void openDocument(const QString& path);
    // Brings the running instance forward, as a start without documents asks.
    static void comeForward();
    // False while another program holds the database: opening a document reads it, and every read would
    // wait the connection's whole busy timeout with the program standing still. Asked without waiting.
    static bool databaseFree();

    // The uid a connection must come from (tests pretend to be someone else).
    uid_t ownUid;
    Activator activator = &Listener::comeForward;
    // Whether the lines can be opened now; while not, they wait in their order and it is asked again every
    // DatabaseRetryMs.
    Ready ready = &Listener::databaseFree;
    // How long a connection has for its lines (tests shorten it).
    int connectionLimitMs = ConnectionLimitMs;
    TroubleLog trouble;

private:
    struct Connection;
    void listen();
    void stopListening();
    void accept();
    void take(int fd);
    void read(Connection& connection);
    void takeLine(const QByteArray& line, quint64 connection);
    void drain();
    void activate();
    // The peer ended its writing: every connection that ends on its own passes here, once.
    void ended(Connection& connection);
    // Closes the connection and forgets it.
    void drop(Connection& connection);
    void makeRoom();

    QString path_;
    Opener opener_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::optional<LocalSocket::FileId> file_; // the socket file put in place
    QTimer retry_;
    int retryMs_ = 1000;
    bool listenFailed_ = false;
    bool shutDown_ = false;
    bool draining_ = false;
    struct Pending {
        QByteArray line;        // empty: a start without documents asks to come forward
        quint64 connection = 0; // the connection it came from
    };
    std::deque<Pending> pending_;    // complete lines not yet opened, in their order
    QTimer notReady_;                // asks again while the lines wait for ready()
    bool waitLogged_ = false;        // the wait for ready() is in the log
    bool waitNoticed_ = false;       // and the user was told that documents wait
    std::vector<std::unique_ptr<Connection>> connections_;
    quint64 heard_ = 0;   // counts reads, to tell which connection was silent longest
    quint64 serials_ = 0; // numbers the connections
};

// A second instance's end: connects to the first instance, queues documents until the connection is up,
// then writes them (those queued last first), ends its writing and waits until the first instance has read
// everything and closed. A connection that is refused, or closed with lines unread, is tried again (with all
// its lines) until the time limit; meanwhile `tryBecomeFirst` is asked whether the first instance has gone.
class Sender : public QObject {
public:
    enum class Outcome { Delivered, BecameFirst, NotDelivered };
    Sender(QString socketPath, int timeLimitMs, QObject* parent = nullptr);
    ~Sender() override;

    // Connects and starts the time limit.
    void start();
    void send(const QString& path);
    // Ends the writing once everything is written; whenDone follows when the first instance has read it all.
    void finish();
    // Stops at once, without whenDone.
    void abort();
    bool isConnected() const { return stage_ == Stage::Connected; }
    bool isDone() const { return stage_ == Stage::Done; }
    // The documents not known to be delivered, in the order they go on the wire.
    QStringList documents() const;

    // Runs once the connection is up and the queue is written; empty: the connection stays up for more.
    std::function<void()> whenConnected = [this] { finish(); };
    // Runs once, from the event loop, when the hand-over is over: delivered, taken over, or not delivered.
    std::function<void(Outcome)> whenDone;
    // Asked each time the first instance cannot be reached: true when this process has become the first
    // instance itself (the hand-over then ends with BecameFirst).
    std::function<bool()> tryBecomeFirst;
    // The uid the first instance must run under (tests pretend to be someone else).
    uid_t ownUid;

private:
    enum class Stage { Idle, Connecting, Connected, Finishing, Done };
    void connectToFirst();
    void unreachable(const QString& why);
    void connected();
    void write(const QString& path);
    void flushOut();
    void readable();
    void lost(const QString& why);
    void closeSocket();
    void done(Outcome outcome);

    QString path_;
    int fd_ = -1;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray out_;
    bool writeShut_ = false;
    QTimer limit_;
    QTimer retry_;
    Stage stage_ = Stage::Idle;
    Outcome outcome_ = Outcome::NotDelivered;
    bool unreachableBefore_ = false;
    bool strangerLogged_ = false; // a socket of another user's was found in the running program's place
    bool reported_ = false;       // whenDone has run
    QStringList files_; // queued before the connection came up, in the order given
    QStringList wire_;  // written on the current connection, or to be written again on the next
};

} // namespace OnlyOneApp
