// The structured-exception library: its records equal those typed from its description, every text binds,
// and it exports nothing but its entry point.
#include "framework/plugindeclaration.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The prefix is what stands before the last "/bin/" in the program's path, so /opt/x/bin/kalupter
// leads to /opt/x/lib/kalupter/plugins/. The library tested therefore belongs to the same tree as
// the program that dump() starts.
QString pluginPath(const char* name)
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    return binary.left(binary.lastIndexOf(QStringLiteral("/bin/"))) +
           QStringLiteral("/lib/kalupter/plugins/") + QLatin1String(name);
}

// Runs the kalupter-plugins tool that lies beside the main program and returns its standard
// output. The checks on time and exit code do not end the test: after a failure the caller still
// gets whatever was printed.
QString dump(const QStringList& arguments)
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    QProcess process;
    process.start(binary.left(binary.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/kalupter-plugins"),
                  arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString golden()
{
    QFile file(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/winexception.golden"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(WinExceptionLibrary, RecordsEqualTheGoldenDumpAndEveryTextParses)
{
    const QString text = golden();
    EXPECT_EQ(dump({pluginPath("QVX_WinException_Plugin.so")}).toStdString(), text.toStdString());

    // Takes the first quoted text of a line. The pattern knows no escaped quotes, so a declaration
    // has to be free of them.
    const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    int constants = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString kind = line.trimmed().section(QLatin1Char(' '), 0, 0);
        const QString declaration = quoted.match(line).captured(1);
        if (kind == QLatin1String("constant")) {
            const auto constant = PluginConstant::parse(declaration);
            ASSERT_TRUE(constant) << declaration.toStdString();
            ++constants;
        } else if (kind == QLatin1String("method") || kind == QLatin1String("event")) {
            QString error;
            EXPECT_TRUE(PluginDeclaration::parse(declaration, &error)) << declaration.toStdString();
        }
    }
    // Without this count the loop would also pass on a dump in which no line was recognised as a
    // constant.
    EXPECT_EQ(constants, 24);
    // Hexadecimal values above 2^31 keep their bits.
    const auto violation = PluginConstant::parse(QStringLiteral("kExceptionAccessViolation = &hC0000005"));
    // 0xC0000005 is 3221225477, more than a signed 32-bit integer can hold. The cast compares the
    // low 32 bits, so a value stored as negative passes as long as its bits are the same.
    ASSERT_TRUE(violation);
    ASSERT_TRUE(violation->integer());
    EXPECT_EQ(static_cast<std::uint32_t>(*violation->integer()), 0xC0000005u);
}

TEST(WinExceptionLibrary, OldLayoutShortensEveryRecord)
{
    const QStringList lines = dump({QStringLiteral("--framework-version"), QStringLiteral("2011.4"),
                                    pluginPath("QVX_WinException_Plugin.so")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The sum is 33 lines: two at the head, five properties from index 2, one line at index 7, the
    // event at index 8, then 24 constants. It has to hold before the fixed indexes below are used.
    ASSERT_EQ(lines.size(), 2 + 5 + 1 + 1 + 24);
    EXPECT_EQ(lines[0], QStringLiteral("layout 9"));
    EXPECT_EQ(lines[2], QStringLiteral("  property 0 \"ExceptionCode\" \"Integer\" 6 fn none 0 0 0 0"));
    EXPECT_EQ(lines[8], QStringLiteral("  event \"GotException() as integer\" 0"));
}

TEST(WinExceptionLibrary, ExportsOnlyTheEntryPoint)
{
    QProcess nm;
    // Each line of nm holds address, type letter and name, so the part from the third field on is
    // the name. Comparing the whole list makes one additional exported symbol fail the test.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    pluginPath("QVX_WinException_Plugin.so")});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList defined;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        defined << line.section(' ', 2);
    EXPECT_EQ(defined, QStringList{QStringLiteral("ZorvaPluginMain")});
}
} // namespace
