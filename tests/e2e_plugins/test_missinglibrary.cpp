// A copy of the installed program whose plug-in folder lacks one library at a time: the program starts,
// says once in the system log that the library's feature is off, runs, and quits normally.
#include "xsession.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {
using namespace Qt::StringLiterals;

QString buildDir()
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    return binary.left(binary.lastIndexOf(u"/bin/"_s));
}

QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The library that is left out, and a text of the one line that says its feature is off.
struct Case {
    const char* library;
    const char* logged;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.library;
}

class MissingLibraryE2E : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        QString reason;
        ASSERT_TRUE(x.start(&reason)) << reason.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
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
    XSession x;
    QTemporaryDir dir;
};

TEST_P(MissingLibraryE2E, ProgramStartsLogsOnceAndRuns)
{
    const Case c = GetParam();
    const QString library = QLatin1String(c.library);
    ASSERT_TRUE(QFileInfo::exists(buildDir() + u"/lib/kalupter/plugins/"_s + library)) << c.library;
    const QString binary = installWithout(library);
    const QString syslog = dir.path() + u"/syslog.txt"_s;

    ProgramRun program(x, dir.path());
    program.environment().insert(u"LD_PRELOAD"_s, QStringLiteral(KALUPTER_SYSLOG_CAPTURE));
    program.environment().insert(u"KALUPTER_TEST_SYSLOG"_s, syslog);
    program.start({}, binary);
    ASSERT_FALSE(x.waitForWindow(u"^Projektwechsler$"_s, 30000).isEmpty()) << "the program did not start";
    QThread::msleep(1500); // it keeps running with the feature off
    EXPECT_EQ(program.process().state(), QProcess::Running);
    program.terminate();
    ASSERT_TRUE(program.waitForExit(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList lines = logLines(syslog);
    const QString baseName = QFileInfo(library).completeBaseName();
    int about = 0;
    for (const QString& line : lines)
        about += line.contains(QLatin1String(c.logged)) ? 1 : 0;
    EXPECT_EQ(about, 1) << lines.join(u'\n').toStdString();
    // Nothing else complains about the missing classes.
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String(c.logged))) {
            EXPECT_FALSE(line.contains(u"not declared"_s) || line.contains(baseName)) << line.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachLibrary, MissingLibraryE2E,
                         ::testing::Values(Case{"QVX_Signal_Plugin.so", "fault signals are not hooked"},
                                           Case{"QVX_WinException_Plugin.so", "QVX_WinException_Plugin"}),
                         [](const auto& info) {
                             const QString name = QLatin1String(info.param.library);
                             return name.section(u'_', 1, 1).toStdString();
                         });
} // namespace
