#pragma once
// An inter-process mutex named by a text: flock(2) on a lock file in the user's runtime folder. The kernel
// drops the lock when the process ends, however it ends, so a crashed instance never blocks the next start.
#include <QString>
#include <QStringList>

class NamedMutex {
public:
    enum class Result {
        Entered,       // this process holds the mutex now
        HeldElsewhere, // another process holds it
        Failed,        // the lock file could not be created or locked; errorString() says why
    };

    // The folder of this login session's locks and sockets: $XDG_RUNTIME_DIR when it is a folder of this
    // user's that only this user may enter, else a folder of this user's own in the data folder
    // (<data>/kalupter/run-<host name>, created 0700), and then `fallback` says why. Empty, with the reason
    // in `error`, when neither is safe to use.
    static QString sessionFolder(QString* error = nullptr, QString* fallback = nullptr);
    // The lock file of the mutex `name`: <name>.lock in the session folder; empty as that is.
    static QString lockFileFor(const QString& name, QString* error = nullptr, QString* fallback = nullptr);

    explicit NamedMutex(QString lockFile);
    ~NamedMutex(); // releases the mutex
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Tries to enter without waiting. Once entered, the mutex stays held until this object is destroyed.
    Result tryEnter();
    bool held() const { return held_; }
    QString lockFile() const { return path_; }
    QString errorString() const { return error_; }
    // What tryEnter found in the lock file's place and removed (not a plain file of this user's), one line
    // each: the folder is ours, so whatever somebody else left there is not the lock.
    QStringList removed() const { return removed_; }

private:
    QString path_;
    QString error_;
    QStringList removed_;
    int fd_ = -1;
    bool held_ = false;
};
