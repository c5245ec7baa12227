#pragma once
// Opening files that come from outside the program only when they are regular files. A FIFO in the place of
// a preference file would block open() for good, a device could be endless or change state when opened; a
// link is followed, and where it leads is what counts.
#include <QFile>
#include <QString>

namespace RegularFile {

// Opens `path` read-only into `file`. False, with `error` set and `file` closed, when it does not exist,
// is not a regular file (FIFO, socket, device, folder, dangling or looping link) or cannot be opened.
// Never waits on a FIFO or a device found there. The file keeps `path` as its name.
bool openForReading(QFile& file, const QString& path, QString* error = nullptr);

// Opens `path` for appending into `file`, creating it with mode 0600 when missing; the same refusals.
bool openForAppending(QFile& file, const QString& path, QString* error = nullptr);

// What is at `path` now, without following a final link.
enum class Kind { Missing, Regular, LinkToRegular, Other };
Kind kindOf(const QString& path);

} // namespace RegularFile
