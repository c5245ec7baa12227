#pragma once
// Where the plug-in tests find the built libraries and tools, and how they run a tool for its output.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

inline QString buildDir()
{
    const QString binary = QStringLiteral(KALUPTER_BINARY);
    return binary.left(binary.lastIndexOf(QStringLiteral("/bin/")));
}

// build/lib/kalupter/plugins/<file>
inline QString pluginLibrary(const QString& file)
{
    return buildDir() + QStringLiteral("/lib/kalupter/plugins/") + file;
}

// Standard output of program; the exit code through exitCode when asked.
inline QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}
