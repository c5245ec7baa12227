#pragma once
// A folder on a small file system of its own, filled to the last byte: where a write fails for want of room
// as it does on a full disk. Needs the right to mount (root, as CI runs); without it, reason() says why and
// the test skips.
#include <QString>
#include <QTemporaryDir>

class FullFolder {
public:
    FullFolder();
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool ready() const { return mounted_ && full_; }
    QString reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    // Writes `bytes` to `name` in the folder while there is room, then fills what is left.
    bool putBeforeFilling(const QString& name, const QByteArray& bytes);
    // Frees the room the filler took.
    void makeRoom();
    // Fills the file system up again.
    bool fill();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    bool full_ = false;
    QString reason_;
};
