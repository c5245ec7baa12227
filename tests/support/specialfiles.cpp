/*
 * Builds a table of makers for things that are not plain files. The entries that link to a FIFO, a
 * device or a folder create that target in the scratch folder first and make the link only if this
 * worked. The local helpers wrap the POSIX calls and turn their results into a bool.
 */
#include "specialfiles.h"
#include <QDir>
#include <QFile>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The system calls take bytes in the file system's encoding, not the UTF-16 of a QString.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool fifo(const QString& path)
{
    return ::mkfifo(native(path).constData(), 0600) == 0;
}

bool socketFile(const QString& path)
{
    const QByteArray name = native(path);
    sockaddr_un address{};
    // The closing zero needs room too, so a name that just fills the array is refused: with the
    // 108 bytes Linux has, 107 is the longest that fits. The zero itself comes from the empty
    // initializer above.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closing the descriptor leaves the socket file that bind made at the path.
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A private copy of /dev/zero: endless to read, and a write to it would vanish.
bool device(const QString& path)
{
    return ::mknod(native(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// symlink does not look at its target, which is why a link to nothing and a link to itself can be
// made.
bool link(const QString& target, const QString& path)
{
    return ::symlink(native(target).constData(), native(path).constData()) == 0;
}

} // namespace

const std::vector<SpecialFile>& specialFiles()
{
    // The FIFO, socket, device and link makers need a free path, and those with a helper need a
    // scratch folder without one: a second FIFO at the same place fails. mkpath accepts a folder
    // that is already there.
    static const std::vector<SpecialFile> list = {
        {"FIFO", [](const QString& p, const QString&) { return fifo(p); }},
        {"socket", [](const QString& p, const QString&) { return socketFile(p); }},
        {"device", [](const QString& p, const QString&) { return device(p); }},
        {"folder", [](const QString& p, const QString&) { return QDir().mkpath(p); }},
        {"dangling link", [](const QString& p, const QString& s) { return link(s + "/nothing-here", p); }},
        {"looping link", [](const QString& p, const QString&) { return link(p, p); }},
        {"link to a FIFO",
         [](const QString& p, const QString& s) { return fifo(s + "/fifo") && link(s + "/fifo", p); }},
        {"link to a device",
         [](const QString& p, const QString& s) { return device(s + "/zero") && link(s + "/zero", p); }},
        {"link to a folder",
         [](const QString& p, const QString& s) { return QDir().mkpath(s + "/dir") && link(s + "/dir", p); }},
    };
    return list;
}
