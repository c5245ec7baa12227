#pragma once
// Files the program writes: the name a save dialog suggests, and writing a file as a whole, so that a save is
// reported only when the bytes are on disk and a failure never leaves half a file or an empty one in place of
// the old. Shows nothing; callers word the failure.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace SavedFile {
// The title as a file name with the extension: "/" cannot stand in a file name and becomes "-".
QString suggestedName(const QString& title, const QString& extension);

// Writes `bytes` to a temporary file beside `path`, flushes it to disk, checks every step and the size on
// disk, renames it over `path` and flushes the folder. True only when `path` now holds exactly the bytes;
// otherwise the old file is untouched, no temporary is left and errorString says why.
// A link at `path` is written through to its target, as a save dialog's user expects. The file keeps the
// old file's permissions; a new one gets `newFileMode` (before the umask, which still applies).
// A `cancel` flag that is set before the rename (another thread may set it) ends the write the same way as a
// failure, with the old file untouched.
bool write(const QString& path, const QByteArray& bytes, QString* errorString = nullptr,
           std::optional<unsigned> newFileMode = std::nullopt, const std::atomic<bool>* cancel = nullptr);

// As write, with the bytes handed over in pieces, so that a large file needs no buffer of its size: the
// pieces go to the temporary file as they come, and commit() does the rest of what write does. A writer
// destroyed without a commit that succeeded removes its temporary file and leaves `path` as it was.
class Writer {
public:
    explicit Writer(const QString& path, std::optional<unsigned> newFileMode = std::nullopt,
                    const std::atomic<bool>* cancel = nullptr);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False once anything failed (errorString says what) or the write was cancelled.
    bool append(const char* data, qsizetype size);
    bool commit();
    const QString& errorString() const { return error_; }

private:
    bool fail(const QString& why);
    QByteArray targetName_;
    QByteArray folderName_;
    QByteArray temporaryName_;
    const std::atomic<bool>* cancel_;
    int fd_ = -1;
    qint64 size_ = 0;
    bool failed_ = false;
    bool committed_ = false;
    QString error_;
};
} // namespace SavedFile
