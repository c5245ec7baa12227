// Test main of the font functions: fontconfig sees a private configuration naming only a temporary folder
// with two DejaVu faces (DejaVu Sans and DejaVu Serif), looked at again every second, set before anything
// starts fontconfig; the font classes are loaded from their test-only library into the program's plug-in
// host.
#include "atsfontfixture.h"
#include "framework/pluginhost.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("fonts"))) {
        std::fprintf(stderr, "no temporary folder for the fonts\n");
        return 1;
    }
    const QString fonts = dir.filePath(QStringLiteral("fonts"));
    for (const char* name : {AtsFontFixture::kSansFile, AtsFontFixture::kSerifFile}) {
        if (!QFile::copy(QString::fromLatin1(AtsFontFixture::kSystemFolder) + QLatin1Char('/') +
                             QLatin1String(name),
                         fonts + QLatin1Char('/') + QLatin1String(name))) {
            std::fprintf(stderr, "DejaVu face %s is missing (fonts-dejavu-core)\n", name);
            return 1;
        }
    }
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n"
                                "  <config><rescan><int>1</int></rescan></config>\n</fontconfig>\n")
                     .arg(fonts, dir.filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
    qunsetenv("FONTCONFIG_PATH");
    AtsFontFixture::privateFontFolder() = fonts;

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCoreApplication application(argc, argv);
    if (!PluginHost::instance().loadLibrary(QStringLiteral(KALUPTER_ATS_PLUGIN))) {
        std::fprintf(stderr, "the font classes' library did not load\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
