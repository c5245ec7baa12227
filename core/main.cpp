#include "bugreporter/bugreporter.h"
#include "core/app.h"
#include "core/filetypes.h"
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "core/util.h"
#include "framework/application.h"
#include "framework/pluginhost.h"
#include "framework/statusitemqvx.h"
#include "platform/signalpipe.h"
#include "tracking/pausenoverlaytext.h"
#include <QDir>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char** argv)
{
    // A fresh image started by the fault hand-off shows only the report: no lock, no database, no start-up.
    if (BugReporter::isReporterMode(argc, argv))
        return BugReporter::runReporter(argc, argv);

    Application application(argc, argv);
    Application::setApplicationName(QStringLiteral("Kalupter"));
    Application::setApplicationVersion(QStringLiteral(KALUPTER_VERSION));
    Application::setDesktopFileName(QStringLiteral("kalupter"));
    // Closing the last window is not quitting: the palette and the switcher live on their own.
    Application::setQuitOnLastWindowClosed(false);

    // The plug-in libraries register their classes once, before the application object exists.
    PluginHost::instance().start();
    // The members the program calls in the plug-ins are bound here, once. A missing library turns off only
    // its own feature, with one line in the system log now instead of a surprise at the first use.
    Util::BindTitleReader();
    PausenOverlayText::bind();
    StatusItemQVX::bind();
    BugReporter::bind();

    FileTypes::_Initialize();
    // Before anything can show a box with Qt's standard buttons.
    LocalizationModule::LoadQtTranslations();
    App app;
    _ApplicationAddMenuHandlers(app);
    application.setUnhandledExceptionHandler(
        [&app](const std::exception& e) { app.Event_UnhandledException(e); });
    SignalPipe::install([&app](int) { app.quit(0); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &app,
                     [&app](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             app.Event_Activate();
                         else if (state == Qt::ApplicationInactive)
                             app.Event_Deactivate();
                     });

    QStringList documents;
    for (const QString& argument : application.arguments().mid(1))
        documents << QFileInfo(argument).absoluteFilePath();

    QTimer::singleShot(0, &app, [&app, documents] {
        app.Event_Open();
        // Documents named on the command line arrive like documents handed over by the system.
        for (const QString& path : documents) {
            if (app.quitRequested())
                break;
            app.Event_OpenDocument(path);
        }
    });
    return application.exec();
}
