// The record dump of the text plug-in equals the records typed from its description, every declaration in it
// reads as one, and the library exports nothing but its entry point and links no text library.
#include "framework/plugindeclaration.h"
#include "tests/plugins/pluginfiles.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Three checks of the text plug-in, two of them on the built library and one on the golden text
// alone. The first runs the kalupter-plugins program on the library and compares its whole output
// with the golden text. The second parses the quoted texts of the golden file without touching the
// library, and the third reads the library's symbols and dependencies with nm and objdump. A
// change to the plug-in's members therefore has to reach the golden file and the totals in the
// second test together.
QString atsLibrary()
{
    return pluginLibrary(QStringLiteral("QVX_ATS_Plugin.so"));
}

// A file that does not open marks the test as failed, but the function still goes on and returns
// empty text: gtest's ASSERT macros need a function that returns void.
QString golden()
{
    QFile file(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/ats.golden"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(AtsRecords, TheLibraryMatchesTheGoldenRecords)
{
    int exitCode = -1;
    const QString dump = run(buildDir() + QStringLiteral("/bin/kalupter-plugins"), {atsLibrary()}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(dump.toStdString(), golden().toStdString());
}

TEST(AtsRecords, EveryDeclarationAndConstantOfTheGoldenRecordsParses)
{
    // A backslash takes the next character with it, so an escaped quote does not end the text.
    const QRegularExpression quotedText(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    // Counted so that an empty golden text, or a kind word that matches no branch, cannot pass
    // with nothing parsed.
    int declarations = 0, constants = 0;
    for (const QString& line : golden().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString text = quotedText.match(line).captured(1);
        const QString kind = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (kind == QLatin1String("constant")) {
            const auto constant = PluginConstant::parse(text);
            ASSERT_TRUE(constant) << text.toStdString();
            EXPECT_TRUE(constant->integer()) << text.toStdString();
            ++constants;
        } else if (kind == QLatin1String("method") || kind == QLatin1String("event")) {
            QString error;
            EXPECT_TRUE(PluginDeclaration::parse(text, &error))
                << text.toStdString() << ": " << error.toStdString();
            ++declarations;
        }
    }
    // Text classes: 8 + 45 + 2 + 36; font classes: 16 methods and 1 event; the 12 globals.
    EXPECT_EQ(declarations, 8 + 45 + 2 + 36 + 16 + 1 + 12);
    EXPECT_EQ(constants, 3 + 2);
}

TEST(AtsRecords, ExportsOnlyItsEntryPointAndNeedsNoTextLibraryToLoad)
{
    const QString symbols =
        run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), atsLibrary()});
    QStringList exported;
    for (const QString& line : symbols.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // nm prints address, type and name for a defined symbol, and T marks a global one in the
        // code section, so only those names are compared.
        if (parts.size() == 3 && parts[1] == QLatin1String("T"))
            exported << parts[2];
    }
    EXPECT_EQ(exported, QStringList{QStringLiteral("ZorvaPluginMain")});
    const QString needed = run(QStringLiteral("objdump"), {QStringLiteral("-p"), atsLibrary()});
    EXPECT_FALSE(needed.contains(QStringLiteral("ApplicationServices")));
    EXPECT_FALSE(needed.contains(QStringLiteral("harfbuzz")));
}

} // namespace
