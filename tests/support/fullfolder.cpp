/*
 * Mounts a 256 KB tmpfs over a temporary folder and writes one hidden filler file until the kernel
 * answers ENOSPC. The filler is the switch between full and roomy: removing it gives its space
 * back, writing it again takes what is left. A failed mount or fill is kept as a reason text.
 */
#include "fullfolder.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QString fillerPath(const QString& folder)
{
    return folder + "/.filler";
}
} // namespace

FullFolder::FullFolder()
{
    if (!dir_.isValid()) {
        reason_ = "no temporary folder";
        return;
    }
    // 256 KB: room for a few small files, so a test can put an old file there first.
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=256k,mode=0700") != 0) {
        reason_ = QString("cannot mount a small file system (%1); run as root").arg(std::strerror(errno));
        return;
    }
    mounted_ = true;
    full_ = fill();
}

FullFolder::~FullFolder()
{
    // This runs before dir_ is destroyed, so the mount is off the path when the folder is removed.
    // MNT_DETACH works even while a file in it is open.
    if (mounted_)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

bool FullFolder::fill()
{
    // O_APPEND lets a repeated fill go on at the end of an existing filler.
    const int fd = ::open(QFile::encodeName(fillerPath(path())).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        reason_ = QString("cannot create the filler: %1").arg(std::strerror(errno));
        return false;
    }
    const QByteArray block(4096, 'f');
    int error = 0;
    // Whole blocks first, then single bytes into the last partly used page.
    for (qsizetype chunk : {block.size(), qsizetype(1)}) {
        for (;;) {
            if (::write(fd, block.constData(), size_t(chunk)) < 0) {
                error = errno;
                break;
            }
        }
    }
    ::close(fd);
    // The loops end only on an error, and the single-byte pass overwrites the error of the block
    // pass, so this tests the last one.
    if (error != ENOSPC) {
        reason_ = QString("the filler stopped with: %1").arg(std::strerror(error));
        return false;
    }
    return true;
}

void FullFolder::makeRoom()
{
    QFile::remove(fillerPath(path()));
    full_ = false;
}

bool FullFolder::putBeforeFilling(const QString& name, const QByteArray& bytes)
{
    makeRoom();
    QFile file(path() + '/' + name);
    // The flush hands QFile's buffer to the kernel, so a lack of room shows here and not unnoticed
    // at close.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    file.close();
    full_ = fill();
    return written && full_;
}
