// Whether a folder takes new files, behind a check that tests can replace.
#include "core/util.h"
#include <QFileInfo>

namespace {
std::function<bool(const QString&)>& folderCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}
} // namespace

bool Util::IsFolderWritable(const QString& folder)
{
    if (folderCheck())
        return folderCheck()(folder);
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

void Util::SetFolderWritableCheck(std::function<bool(const QString&)> check)
{
    folderCheck() = std::move(check);
}
