#pragma once
// The whole program with its plug-in libraries on a private display and session bus, with trayer's XEmbed
// tray at the top right and the program's system-log lines captured in a file.
#include "core/pref.h"
#include "programdatabase.h"
#include "statusnotifiersession.h"
#include "trayer.h"
#include "xsession.h"
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

class PluginProgramE2E : public ProgramE2E {
protected:
    void SetUp() override
    {
        ProgramE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString reason;
        ASSERT_TRUE(bus.startBus(&reason)) << reason.toStdString();
    }
    void TearDown() override
    {
        program.reset();
        stopTrayer(trayer);
    }

    // Starts the program (the build's, or the given copy) on the arguments.
    void startProgram(const QStringList& arguments, const QString& binary = QString())
    {
        program = std::make_unique<ProgramRun>(x, dir.path());
        program->environment().insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        program->environment().insert("LD_PRELOAD", QStringLiteral(KALUPTER_SYSLOG_CAPTURE));
        program->environment().insert("KALUPTER_TEST_SYSLOG", syslogPath());
        program->start(arguments, binary);
    }
    qint64 pid() const { return program->process().processId(); }
    // Moves the pointer a little: input, so that no break begins.
    void nudgePointer(int step) const
    {
        x.run("xdotool", {"mousemove", QString::number(600 + 5 * (step % 2)), "700"});
    }

    QString syslogPath() const { return dir.path() + "/syslog.txt"; }
    QStringList logLines() const
    {
        QFile file(syslogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int linesContaining(const QString& text) const { return int(logLines().filter(text).size()); }

    // The documents (window titles) of the project's time entries in booking order.
    QStringList documents(const QString& project) const
    {
        QStringList result;
        for (const QVariantList& row : ProgramDatabase::rows(
                 databasePath(),
                 "SELECT Zeit.Document FROM Zeit JOIN Projekt ON Projekt.ROWID = Zeit.ProjektID "
                 "WHERE Projekt.Name = ? ORDER BY Zeit.ROWID",
                 {project}))
            result.append(row[0].toString());
        return result;
    }

    StatusNotifierSession bus;
    QProcess trayer;
    std::unique_ptr<ProgramRun> program;
};
