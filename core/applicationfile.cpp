#include "core/applicationfile.h"
#include "platform/fileattributes.h"
#include <QFileInfo>

namespace ApplicationFile {

// The type code "APPL". Files here rarely carry codes, so without one a .desktop file or an executable
// regular file counts as an application. Our own documents never do: on file systems that mark every file
// executable (FAT, some network shares) a project file would otherwise be taken for a program.
bool isApplicationFile(const QString& path)
{
    const QFileInfo info(path);
    const QString type = FileAttributes::typeCode(path);
    if (!type.isEmpty())
        return type.compare(QStringLiteral("APPL"), Qt::CaseInsensitive) == 0;
    if (info.isDir())
        return false;
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return true;
    if (name.endsWith(QLatin1String(".klp"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".kls"), Qt::CaseInsensitive))
        return false;
    return info.isFile() && info.isExecutable();
}

} // namespace ApplicationFile
