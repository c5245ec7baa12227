// The status-item library's records equal those typed from its description, and every declaration in them
// reads as one: the program binds the members by these texts.
#include "framework/plugindeclaration.h"
#include "tests/plugins/pluginfiles.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
QString dumpOf(const QStringList& arguments)
{
    QProcess process;
    process.start(buildDir() + QStringLiteral("/bin/kalupter-plugins"),
                  arguments + QStringList{buildDir() + "/lib/kalupter/plugins/QVX_NSStatusItem_Plugin.so"});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString golden()
{
    QFile file(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/statusitem.golden"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(StatusItemRecords, LibraryMatchesTheGoldenRecords)
{
    EXPECT_EQ(dumpOf({}).toStdString(), golden().toStdString());
}

TEST(StatusItemRecords, EveryDeclarationParses)
{
    const QRegularExpression quotedText(QStringLiteral("\"([^\"]*)\""));
    int declarations = 0;
    for (const QString& line : golden().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString kind = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (kind != QLatin1String("method") && kind != QLatin1String("shared") &&
            kind != QLatin1String("event"))
            continue;
        const QString text = quotedText.match(line).captured(1);
        QString error;
        EXPECT_TRUE(PluginDeclaration::parse(text, &error))
            << text.toStdString() << ": " << error.toStdString();
        ++declarations;
    }
    EXPECT_EQ(declarations, 8 + 2 + 3);
}

// An old framework gets the shorter records: ten words a property, four a method, two an event.
TEST(StatusItemRecords, OldLayoutRecordsAreShorter)
{
    const QStringList lines = dumpOf({QStringLiteral("--framework-version"), QStringLiteral("2011.4")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 1 + 17 + 8 + 2 + 3);
    EXPECT_EQ(lines[0], QStringLiteral("layout 9"));
    EXPECT_EQ(lines[2], QStringLiteral("  property 0 \"Left\" \"Single\" 6 fn none 0 0 0 0"));
    EXPECT_EQ(lines[18], QStringLiteral("  property 0 \"Handle\" \"Integer\" 6 -1 -1 0 0 0 0"));
    EXPECT_EQ(lines[27], QStringLiteral("  event \"Action()\" 0"));
}
} // namespace
