/*
 * Icons are looked up by way of the bundle identifier and kept per icon name, and a program file
 * takes its identity from a running process with the same executable before falling back on what
 * the file itself yields.
 */
#include "profiles/appicons.h"
#include "core/pictures.h"
#include "core/util.h"
#include "platform/runningapps.h"
#include <QFileInfo>
#include <QHash>
#include <QIcon>

namespace AppIcons {

Picture iconFor(const QString& creator, const QString& bundleId)
{
    if (creator == QLatin1String("KalT")) {
        static const Picture own = Util::BuildPicture(Icon16(), Icon16mask());
        if (own)
            return own;
    }
    const QString name = AppIdentity::iconName(bundleId);
    if (name.isEmpty())
        return Util::DefaultAppIcon();
    // Many entries share few icons; the theme is asked once per icon name.
    static QHash<QString, Picture> rendered;
    if (const auto it = rendered.constFind(name); it != rendered.constEnd())
        return *it;
    // An icon name may be a full path to an image or a name to look up in the theme.
    const QIcon icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    Picture picture = Util::ReturnIconPicture(icon);
    if (!picture)
        picture = Util::DefaultAppIcon();
    // The generic icon is stored too, so a name without an icon is not looked up again.
    rendered.insert(name, picture);
    return picture;
}

AppIdentity identityOfFile(const QString& path)
{
    const AppIdentity fromFile = AppIdentity::forFile(path);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable() ||
        info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return fromFile;
    // Resolved links let a link and its target match. The file exists, so this path is not empty
    // and cannot equal the empty one of a vanished executable.
    const QString canonical = info.canonicalFilePath();
    for (const RunningProcess& process : RunningAppsSource::instance().processes(false)) {
        if (!process.executable.isEmpty() && QFileInfo(process.executable).canonicalFilePath() == canonical)
            return {process.name, process.bundleId};
    }
    return fromFile;
}

} // namespace AppIcons
