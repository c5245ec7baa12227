// A copy of the installed program whose plug-in folder lacks one library at a time: the program starts,
// says once in the system log, at start, that the library's feature is off, runs without that one feature
// and with the others, and quits normally.
#include "pluginprograme2e.h"
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {
using namespace Qt::StringLiterals;

QString buildDir()
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    return binary.left(binary.lastIndexOf(u"/bin/"_s));
}

// What a run checks beside the start, the log line and the normal end.
enum class Feature { Titles, OverlayText, StatusItem, None };

// The library that is left out, a text of the one line that says its feature is off, and the feature.
struct Case {
    const char* library;
    const char* logged;
    Feature off;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.library;
}

class MissingLibraryE2E : public PluginProgramE2E, public ::testing::WithParamInterface<Case> {
protected:
    // <prefix>/bin/kalupter and the plug-in folder without the library; share and frameworks are the build's.
    QString installWithout(const QString& left)
    {
        const QString prefix = dir.path() + u"/install"_s;
        const QString plugins = prefix + u"/lib/kalupter/plugins"_s;
        EXPECT_TRUE(QDir().mkpath(prefix + u"/bin"_s) && QDir().mkpath(plugins) &&
                    QDir().mkpath(prefix + u"/share"_s));
        EXPECT_TRUE(QFile::copy(QStringLiteral(KALUPTER_BINARY), prefix + u"/bin/kalupter"_s));
        QFile::setPermissions(prefix + u"/bin/kalupter"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(QFile::link(buildDir() + u"/share/kalupter"_s, prefix + u"/share/kalupter"_s));
        EXPECT_TRUE(
            QFile::link(buildDir() + u"/lib/kalupter/frameworks"_s, prefix + u"/lib/kalupter/frameworks"_s));
        const QDir built(buildDir() + u"/lib/kalupter/plugins"_s);
        for (const QString& file : built.entryList({u"QVX_*_Plugin.so"_s}, QDir::Files)) {
            if (file != left) {
                EXPECT_TRUE(QFile::copy(built.filePath(file), plugins + u'/' + file)) << file.toStdString();
            }
        }
        return prefix + u"/bin/kalupter"_s;
    }
};

TEST_P(MissingLibraryE2E, ProgramStartsLogsOnceAndRunsWithoutThatFeatureOnly)
{
    const Case c = GetParam();
    const QString library = QLatin1String(c.library);
    const QString logged = QLatin1String(c.logged);
    ASSERT_TRUE(QFileInfo::exists(buildDir() + u"/lib/kalupter/plugins/"_s + library)) << c.library;
    const QString binary = installWithout(library);
    const QString klp = writeProjectDatabase(u"Testprojekt"_s);
    ASSERT_FALSE(klp.isEmpty());
    // Titles on everywhere; a short idle time only where the break is what the run looks at.
    ASSERT_TRUE(writePreferences(dir.path(), [&](pref& p) {
        p.RecordTitle = true;
        if (c.off == Feature::OverlayText)
            p.savertime = 2;
    }));
    const QString xterm = x.startXterm(u"Alpha"_s, u"kal-titel"_s);
    ASSERT_FALSE(xterm.isEmpty());
    startTrayer(trayer, x);

    startProgram({klp}, binary);
    ASSERT_FALSE(x.waitForWindow(u"^Testprojekt \\(Basisprofil\\)$"_s, 30000).isEmpty())
        << "the program did not start";
    // Said at start, before anything used the library.
    EXPECT_EQ(linesContaining(logged), 1) << logLines().join(u'\n').toStdString();

    // The status item docks in the tray unless its library is the one left out.
    const QRect icon = dockedIcon(x, pid(), c.off == Feature::StatusItem ? 6000 : 20000);
    EXPECT_EQ(icon.isValid(), c.off != Feature::StatusItem);

    x.run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, xterm});
    if (c.off == Feature::OverlayText) {
        // The break still shows its overlay, only without text.
        nudgePointer(0);
        ASSERT_FALSE(x.waitForWindow(u"^Pause$"_s, 10000).isEmpty()) << "no break overlay";
        QThread::msleep(500);
        const QString shot = QDir::tempPath() + u"/kalupter-e2e-overlay-without-text.png"_s;
        ASSERT_TRUE(x.screenshot(shot));
        EXPECT_LE(countPixels(QImage(shot), qRgb(224, 0, 122)), 2) << "text on the overlay";
    } else {
        QThread::msleep(2500);
    }
    EXPECT_EQ(program->process().state(), QProcess::Running);
    program->terminate();
    ASSERT_TRUE(program->waitForExit(15000));
    EXPECT_EQ(program->exitCode(), 0);

    if (c.off != Feature::OverlayText) {
        // The xterm's title is recorded unless the accessibility library is the one left out.
        const QStringList booked = documents(u"Testprojekt"_s);
        ASSERT_FALSE(booked.isEmpty()) << "nothing booked";
        if (c.off == Feature::Titles)
            EXPECT_EQ(booked.filter(QRegularExpression(u".+"_s)), QStringList())
                << "a title without the library";
        else
            EXPECT_TRUE(booked.contains(u"kal-titel"_s)) << booked.join(u'|').toStdString();
    }

    // Still one line after the run, and nothing else complains about the missing classes.
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(logged).size(), 1) << lines.join(u'\n').toStdString();
    // trayer runs all along: nothing says the desktop has no tray.
    EXPECT_EQ(lines.filter(u"no tray"_s), QStringList());
    const QString baseName = QFileInfo(library).completeBaseName();
    for (const QString& line : lines) {
        if (!line.contains(logged)) {
            EXPECT_FALSE(line.contains(u"not declared"_s) || line.contains(u"not bound"_s) ||
                         line.contains(baseName))
                << line.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachLibrary, MissingLibraryE2E,
    ::testing::Values(Case{"QVX_Accessibility_Plugin.so", "No window titles", Feature::Titles},
                      Case{"QVX_ATS_Plugin.so", "Break overlay without text", Feature::OverlayText},
                      Case{"QVX_NSStatusItem_Plugin.so", "NSStatusItemQVX is missing", Feature::StatusItem},
                      Case{"QVX_Signal_Plugin.so", "fault signals are not hooked", Feature::None},
                      Case{"QVX_WinException_Plugin.so", "QVX_WinException_Plugin", Feature::None}),
    [](const auto& info) {
        const QString name = QLatin1String(info.param.library);
        return name.section(u'_', 1, 1).toStdString();
    });
} // namespace
