#include "platform/x11frontprocess.h"

#include "platform/appidentity.h"
#include "platform/systemlog.h"
#include <unistd.h>

void X11FrontProcessSource::installProgramHooks()
{
    X11Connection::setLogWriter([](const QString& text) { SystemLog::write(text); });
    X11FrontWindow::setNamer([](const QString& instance, const QString& wmClass, const QString& gtkId,
                                const QString& kdeFile, const QString& exePath) {
        const AppIdentity identity = AppIdentity::forWindow(instance, wmClass, gtkId, kdeFile, exePath);
        return X11FrontWindow::Naming{identity.name, identity.bundleId};
    });
}

X11FrontProcessSource::X11FrontProcessSource(std::shared_ptr<X11Connection> connection)
{
    installProgramHooks();
    window_ = X11FrontWindow::of(connection);
}

FrontProcessInfo X11FrontProcessSource::frontProcess()
{
    const X11Application app = window_->sample();
    FrontProcessInfo info;
    if (!app.valid)
        return info;
    info.valid = true;
    info.name = app.name;
    info.bundleId = app.bundleId;
    info.pid = app.pid;
    info.macType = QStringLiteral("APPL");
    info.macCreator =
        app.pid == static_cast<qint64>(::getpid()) ? QStringLiteral("KalT") : QStringLiteral("????");
    return info;
}

QString X11FrontProcessSource::frontWindowTitle()
{
    return window_->title();
}

bool X11FrontProcessSource::windowTitlesReadable()
{
    return window_->titlesReadable(true);
}
