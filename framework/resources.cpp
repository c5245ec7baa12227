#include "framework/resources.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
struct ShareDirState {
    QString overridden;
    QString found; // cached once the executable's location gave a folder
};

ShareDirState& state()
{
    static ShareDirState s;
    return s;
}

QString lookUpBesideExecutable()
{
    // applicationDirPath needs the application object; before it exists there is nothing to find yet.
    if (!QCoreApplication::instance())
        return {};
    const QString candidate =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kalupter"));
    return QFileInfo(candidate).isDir() ? candidate : QString();
}
} // namespace

QString Resources::shareDir()
{
    ShareDirState& s = state();
    if (!s.overridden.isEmpty())
        return s.overridden;
    // Looked up often (every localized text passes through here), so the answer is kept for the run.
    if (s.found.isEmpty())
        s.found = lookUpBesideExecutable();
    return s.found;
}

void Resources::setShareDir(const QString& dir)
{
    state().overridden = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}
