// The records of the font classes and globals equal those typed from their description; the globals are a
// module (flags 0x10) for frameworks from 2013.0 below 3000.0 and twelve plain global methods otherwise.
#include "framework/plugindeclaration.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
using namespace Qt::StringLiterals;

// Runs the kalupter-plugins tool on the font plug-in and returns its output as lines without the
// empty ones. An empty version leaves the option out, so the tool uses its own default. The tool
// is looked for in the folder of the program's binary.
QStringList dump(const QString& version)
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    QProcess process;
    QStringList arguments;
    if (!version.isEmpty())
        arguments << u"--framework-version"_s << version;
    process.start(binary.left(binary.lastIndexOf(u'/')) + u"/kalupter-plugins"_s,
                  arguments << QStringLiteral(KALUPTER_ATS_PLUGIN));
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Splits the stored records just as dump does, so the two lists can be compared line by line.
QStringList golden()
{
    QFile file(QStringLiteral(KALUPTER_SOURCE_DIR "/tests/plugins/ats.golden"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(AtsFontRecords, DumpEqualsTheGoldenRecordsAndEveryTextParses)
{
    const QStringList expected = golden();
    EXPECT_EQ(dump(QString()).join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    // Matches a quoted text in which a backslash protects the next character, so an escaped quote
    // does not end it. Group 1 is the text without its outer quotes, with the escapes still in it.
    const QRegularExpression quoted(u"\"((?:[^\"\\\\]|\\\\.)*)\""_s);
    int declarations = 0;
    for (const QString& line : expected) {
        // The first word decides the kind. Records inside a class or module are indented, so the
        // line is trimmed first.
        const QString kind = line.trimmed().section(u' ', 0, 0);
        if (kind != u"method"_s && kind != u"shared"_s && kind != u"event"_s)
            continue;
        const QString text = quoted.match(line).captured(1);
        QString error;
        EXPECT_TRUE(PluginDeclaration::parse(text, &error))
            << text.toStdString() << ": " << error.toStdString();
        ++declarations;
    }
    // The text classes' 91; of the font classes 16 methods, 1 shared method and 1 event; the 12 globals.
    EXPECT_EQ(declarations, 91 + 16 + 1 + 1 + 12);
}

TEST(AtsFontRecords, GlobalsAreAModuleOnlyBetween2013And3000)
{
    const QStringList expected = golden();
    // The expression has to match a whole line. A result of -1 would mean no module, and 0 would
    // mean no classes before it.
    const qsizetype module = expected.indexOf(QRegularExpression(u"module .*"_s));
    ASSERT_GT(module, 0);
    EXPECT_EQ(expected[module],
              u"module 13 \"ATSFontGlobalsQVX\" table 12 none 0 none 0 none 0 none 0 0 0 0 0 0 0 0 0 "
              "0 0 0 0"_s);
    // One by one: the same method records with flags 0, after the same classes.
    QStringList methods;
    for (qsizetype i = module + 1; i < expected.size() && expected[i].startsWith(u"  method "_s); ++i) {
        // Drops the two spaces of indentation. The next line then turns an ending of 16 0 0 into 0
        // 0 0, where 16 is the module flag 0x10.
        QString line = expected[i].mid(2);
        methods << line.replace(QRegularExpression(u"\" 16 0 0$"_s), u"\" 0 0 0"_s);
    }
    ASSERT_EQ(methods.size(), 12);
    // 3000.0 shows that the upper limit is excluded, and 2012.999 comes close to the lower one.
    for (const QString& version : {u"3000.0"_s, u"2012.5"_s, u"2012.999"_s, u"3100.0"_s}) {
        const QStringList lines = dump(version);
        // The lines before the module stay, its own line goes, and the twelve methods follow.
        ASSERT_EQ(lines.size(), module + 12) << version.toStdString();
        EXPECT_EQ(lines.mid(module), methods) << version.toStdString();
        EXPECT_FALSE(lines.join(u'\n').contains(u"module"_s)) << version.toStdString();
    }
    for (const QString& version : {u"2013.0"_s, u"2019.02"_s, u"2999.99"_s}) {
        const QStringList lines = dump(version);
        ASSERT_EQ(lines.size(), expected.size()) << version.toStdString();
        EXPECT_TRUE(lines[module].startsWith(u"module "_s)) << version.toStdString();
        EXPECT_TRUE(lines.last().endsWith(u"\" 16 0 0"_s)) << version.toStdString();
    }
}
} // namespace
