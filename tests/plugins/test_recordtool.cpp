// The record dump of the signal library equals the records typed from its description, in both layouts' word
// counts, and the library exports nothing but its entry point.
#include "framework/plugindeclaration.h"
#include "tests/plugins/pluginfiles.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// These tests run the kalupter-plugins program on the signal library for the new and the old
// record layout, and on a file that is no library, to see its output and its exit code. Another
// parses the texts of the golden file, and the last one looks into the library itself with nm and
// readelf. They share no state and can run in any order, but the program and the library must be
// built and the three binary tools must be installed.
QString signalLibrary()
{
    return pluginLibrary(QStringLiteral("QVX_Signal_Plugin.so"));
}

TEST(RecordTool, SignalLibraryMatchesTheGoldenRecords)
{
    QFile golden(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/signal.golden"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    int exitCode = -1;
    const QString dump =
        run(buildDir() + QStringLiteral("/bin/kalupter-plugins"), {signalLibrary()}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(dump.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

// The program binds the members by these texts, so each must read as a declaration or a constant.
TEST(RecordTool, EveryDeclarationOfTheGoldenRecordsParses)
{
    QFile golden(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/signal.golden"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Takes what stands between the first two quotes: a line with "Signal(n as integer)" gives
    // Signal(n as integer).
    const QRegularExpression quotedText(QStringLiteral("\"([^\"]*)\""));
    int declarations = 0;
    qint64 constantValue = 0;
    for (const QString& line :
         QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString text = quotedText.match(line).captured(1);
        // The layout and class lines match no branch below and are not counted.
        const QString kind = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (kind == QLatin1String("constant")) {
            const auto constant = PluginConstant::parse(text);
            ASSERT_TRUE(constant) << text.toStdString();
            // The expected value goes up by one for each constant, so they must stand in the file
            // in the order 1, 2, 3, 4; a gap or a swap fails at the line where it occurs.
            EXPECT_EQ(constant->integer(), ++constantValue) << text.toStdString();
        } else if (kind == QLatin1String("method") || kind == QLatin1String("shared") ||
                   kind == QLatin1String("event")) {
            QString error;
            EXPECT_TRUE(PluginDeclaration::parse(text, &error))
                << text.toStdString() << ": " << error.toStdString();
            ++declarations;
        }
    }
    // Two methods, one event and twelve shared methods, the same counts that the class record
    // carries beside its tables.
    EXPECT_EQ(declarations, 2 + 1 + 12);
    EXPECT_EQ(constantValue, 4);
}

TEST(RecordTool, OldLayoutRecordsAreShorter)
{
    const QStringList lines =
        run(buildDir() + QStringLiteral("/bin/kalupter-plugins"),
            {QStringLiteral("--framework-version"), QStringLiteral("2011.4"), signalLibrary()})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One layout line, one class line, 15 declarations and 4 constants make 21. The test stops
    // here on another number, since the lines are then read by index.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[0], QStringLiteral("layout 9"));
    EXPECT_EQ(lines[1],
              QStringLiteral("class 9 \"SignalHandlerQVX\" none 0 0 none fn none 0 table 2 table 1 none 0 0 "
                             "none 0 table 4 4 none 0 table 12"));
    // The old records stop early: a method has four words, an event two and a constant three, and
    // the words that follow them in the new layout are not printed.
    EXPECT_EQ(lines[2], QStringLiteral("  method fn none \"Close\" 4"));
    EXPECT_EQ(lines[4], QStringLiteral("  event \"Signal(n as integer)\" 0"));
    EXPECT_EQ(lines[5], QStringLiteral("  constant \"kSignalDefault = 1\" 0 0"));
}

TEST(RecordTool, ALibraryRefusedByTheLoaderFailsWithAMessage)
{
    int exitCode = 0;
    // The test also needs standard error, so it holds the process itself.
    QProcess process;
    // The README exists and can be read, so the refusal comes from its content and not from a
    // missing file.
    process.start(buildDir() + QStringLiteral("/bin/kalupter-plugins"),
                  {QStringLiteral(KALUPTER_SOURCE_DIR "/README.md")});
    ASSERT_TRUE(process.waitForFinished(30000));
    exitCode = process.exitCode();
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(process.readAllStandardError().isEmpty());
}

TEST(SignalLibraryExports, OnlyTheEntryPointAndNothingFromTheProgram)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), signalLibrary()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList defined;
    // Each line is address, type and name, and section 2 onwards is the name. No type is filtered
    // out, so an exported variable would fail the test too.
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        defined << line.section(' ', 2);
    EXPECT_EQ(defined, QStringList{QStringLiteral("ZorvaPluginMain")});

    // Only routines the library calls are linked in; the text wrappers are not among them.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-C"), signalLibrary()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
    // Finding a routine that the library does call proves that the symbol table is there, without
    // which the two absences below would mean nothing.
    EXPECT_TRUE(symbols.contains(QStringLiteral("RaiseOutOfBoundsException")));
    EXPECT_FALSE(symbols.contains(QStringLiteral("zvText")));
    EXPECT_FALSE(symbols.contains(QStringLiteral("zvData")));

    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), signalLibrary()});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    // The dynamic loader replaces $ORIGIN with the folder of the library itself, so a search path
    // built on it still holds when the whole tree is moved.
    EXPECT_TRUE(QString::fromUtf8(readelf.readAllStandardOutput()).contains(QStringLiteral("$ORIGIN")));
}
} // namespace
