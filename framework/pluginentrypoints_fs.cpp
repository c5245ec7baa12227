/*
 * Converts between folder items and fixed-size path records, turning exceptions into a plain
 * failure result at the C boundary.
 */
#include "framework/pluginentrypoints_fs.h"
#include "framework/builtins_fs.h"
#include "platform/sys/atsfont.h"
#include <QFile>
#include <cstring>

extern "C" {

bool hostFSSpecFromFolderItem(void* spec, ZorvaObject item)
{
    if (!spec)
        return false;
    auto* file = static_cast<FSSpec*>(spec);
    // Clearing the whole record leaves an empty path on each failure below and supplies the
    // terminating zero after the copy.
    std::memset(file->path, 0, kFSSpecPathSize);
    try {
        const QByteArray path = QFile::encodeName(BuiltinsFs::folderItemPath(item));
        if (path.isEmpty() || std::size_t(path.size()) >= kFSSpecPathSize)
            return false;
        std::memcpy(file->path, path.constData(), std::size_t(path.size()));
        return true;
    } catch (...) {
        return false;
    }
}

ZorvaObject hostFolderItemFromFSSpec(const void* spec)
{
    if (!spec)
        return nullptr;
    const auto* file = static_cast<const FSSpec*>(spec);
    // A path with no terminating zero gives length == kFSSpecPathSize and is refused below instead
    // of being read past the record.
    const std::size_t length = strnlen(file->path, kFSSpecPathSize);
    if (length == 0 || length == kFSSpecPathSize || file->path[0] != '/')
        return nullptr;
    try {
        return BuiltinsFs::newFolderItem(QFile::decodeName(QByteArray(file->path, qsizetype(length))));
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
