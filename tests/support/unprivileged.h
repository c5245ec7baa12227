#pragma once
// File access as an unprivileged user, for the cases where root's right to read and write everything would
// hide what the program does. Run as root, it hands the given folders (and all in them) to user nobody and
// runs the process as nobody while it lives (root stays its saved id, to come back to); run as anybody
// else, it changes nothing, as that user is unprivileged already.
#include <QString>
#include <QStringList>

class UnprivilegedFiles {
public:
    explicit UnprivilegedFiles(const QStringList& trees);
    ~UnprivilegedFiles();
    UnprivilegedFiles(const UnprivilegedFiles&) = delete;
    UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;
    // Empty when file access is unprivileged now; else why not.
    QString failure() const { return failure_; }

private:
    bool switched_ = false;
    QString failure_;
};
