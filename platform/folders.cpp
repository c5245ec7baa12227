#include "platform/folders.h"
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {
QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// An XDG base directory: the variable when it holds an absolute path, else $HOME + fallback.
QString baseDir(const char* variable, const char* homeFallback)
{
    const QString value = env(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = env("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir::cleanPath(home + "/" + homeFallback);
}

QString ensureDir(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return {};
    return QFileInfo(path).isDir() ? path : QString();
}
} // namespace

QString Folders::applicationSupportFolder(Domain domain)
{
    if (domain == Domain::User)
        return ensureDir(baseDir("XDG_DATA_HOME", ".local/share"));
    QString dirs = env("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share");
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir())
            return QDir::cleanPath(dir);
    }
    return {};
}

QString Folders::preferencesFolder()
{
    return ensureDir(baseDir("XDG_CONFIG_HOME", ".config"));
}

QString Folders::runtimeFolder()
{
    const QString dir = env("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir() ? QDir::cleanPath(dir) : QString();
}
