/*
 * Gives the folder trees to nobody and then takes on nobody's ids for as long as the object lives;
 * the destructor goes back to root. A step that fails leaves its reason in failure_ and switched_
 * false, so the destructor then changes no ids.
 */
#include "unprivileged.h"
#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
} // namespace

UnprivilegedFiles::UnprivilegedFiles(const QStringList& trees)
{
    if (::geteuid() != 0)
        return;
    for (const QString& tree : trees) {
        QStringList paths{tree};
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        for (const QString& path : paths) {
            // lchown changes a symbolic link itself, so a target outside the trees keeps its
            // owner.
            if (::lchown(QFile::encodeName(path).constData(), kNobody, kNogroup) != 0) {
                failure_ = QStringLiteral("cannot hand %1 to nobody: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
        }
    }
    // Real and effective ids both, as access(2) asks for the real ones; the saved ids stay root's, so that
    // the way back is open.
    if (::setresgid(kNogroup, kNogroup, 0) != 0 || ::setresuid(kNobody, kNobody, 0) != 0) {
        // The message is made before the group is set back, as that call may overwrite errno.
        failure_ = QStringLiteral("cannot become nobody: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::setresgid(0, 0, 0);
        return;
    }
    switched_ = true;
}

UnprivilegedFiles::~UnprivilegedFiles()
{
    if (!switched_)
        return;
    ::setresuid(0, 0, 0);
    ::setresgid(0, 0, 0);
}
