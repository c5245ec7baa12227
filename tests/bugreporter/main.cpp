// Test main of the error reporter: the program's own application class, so that an exception leaving an
// event handler takes the path it takes in the program; and the hand-off's target when a test crashes.
#include "bugreporter/bugreporter.h"
#include "crashrecordprinter.h"
#include "framework/application.h"
#include "framework/pluginhost.h"
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (CrashRecordPrinter::isHandOff(argc, argv))
        return CrashRecordPrinter::print(argv[2]);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Application application(argc, argv);
    Application::setApplicationName(QStringLiteral("Kalupter"));
    Application::setApplicationVersion(QStringLiteral(KALUPTER_VERSION));
    Application::setQuitOnLastWindowClosed(false);
    // The fault signals reach the reporter through the signal plug-in, as in the program.
    PluginHost::instance().start();
    application.setUnhandledExceptionHandler(
        [](const std::exception& e) { BugReporter::UnhandledException(e, QString()); });
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
