// Test main: a QApplication on the offscreen platform (unless the run asks for another), the German locale
// pinned, and the program's resources taken from the build tree.
#include "crashrecordprinter.h"
#include "framework/resources.h"
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A test that ran the program's start-up hooked the fault signals: a crash comes back here.
    if (CrashRecordPrinter::isHandOff(argc, argv))
        return CrashRecordPrinter::print(argv[2]);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kalupter");
    QApplication::setQuitOnLastWindowClosed(false);
    Resources::setShareDir(QStringLiteral(KALUPTER_SHARE));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
