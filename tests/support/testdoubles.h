#pragma once
// Test doubles for the framework's seams, and a guard that installs them for one test.
#include "framework/clock.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include "qtprinters.h"
#include <QStringList>
#include <deque>
#include <functional>

class RecordingSystemLog : public SystemLog {
public:
    void writeLine(Level level, const QString& text) override { lines.append(text); }
    bool contains(const QString& part) const;
    QStringList lines;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime now, qint64 ticks = 0) : now_(std::move(now)), ticks_(ticks) {}
    QDateTime currentDateTime() const override { return now_; }
    qint64 currentTicks() const override { return ticks_; }
    void set(const QDateTime& now) { now_ = now; }
    void advanceSeconds(qint64 seconds)
    {
        now_ = now_.addSecs(seconds);
        ticks_ += seconds * 60;
    }
    void setTicks(qint64 ticks) { ticks_ = ticks; }

private:
    QDateTime now_;
    qint64 ticks_;
};

// Answers questions from a script and records every message and question shown.
class ScriptedDialogs : public Dialogs {
public:
    void messageBox(const QString& text) override
    {
        messages.append(text);
        if (whileOpen)
            whileOpen();
    }
    Button ask(const Question& question) override;
    QString chooseFile(const QString& title, const QList<FileFilter>& filters) override;
    QString chooseFolder(const QString& title) override;
    QString saveFile(const QString& title, const QString& defaultName,
                     const QList<FileFilter>& filters) override;
    // Records the call and leaves the setup as it is (like a cancelled dialog).
    bool pageSetup(PageSetup& page) override;
    // Records the setup string and answers with the next of printers: the graphics it makes (a
    // RecordingGraphics, a PrinterGraphics::pdfFile); a cancelled dialog when none is left or it gives none.
    std::unique_ptr<Graphics> openPrinterDialog(const PageSetup& page) override;

    QStringList messages;       // texts of the message boxes, in order
    QList<Question> questions;  // questions asked, in order
    std::deque<Button> answers; // next answers; Cancel when empty
    std::deque<QString> paths;  // next results of the choosers; empty text (cancel) when none left
    QStringList chooserTitles;  // titles (prompts) of the choosers, in order
    QList<QList<FileFilter>> chooserFilters; // filters of the file choosers, in order
    int pageSetups = 0;
    // Runs while a message box or a question is "open", as the nested event loop of a real one would.
    std::function<void()> whileOpen; // page-setup dialogs shown
    std::deque<std::function<std::unique_ptr<Graphics>()>> printers;
    QStringList printerSetups; // setup strings of the printer dialogs shown, in order
    // Records the job's text, runs whileWorking (what a person might do meanwhile, Cancel among it) and
    // waits for the job with the event loop running, without a window.
    void waitForJob(const QString& text, const QString& cancelText, QThread& worker,
                    JobProgress& progress) override;
    QStringList jobs; // texts of the jobs waited for, in order
    std::function<void(JobProgress&)> whileWorking;
};

class RecordingQuit : public Quit {
public:
    void requestQuit(int exitCode) override { codes.append(exitCode); }
    QList<int> codes;
};

// Installs fresh doubles for the lifetime of the guard and restores the real seams afterwards. The doubles
// are owned by the seams; the pointers stay valid while the guard lives.
class SeamGuard {
public:
    SeamGuard();
    ~SeamGuard();
    RecordingSystemLog* log;
    ScriptedDialogs* dialogs;
    RecordingQuit* quit;
    FixedClock* clock;
};
