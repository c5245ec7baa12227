#pragma once
// Everything that waits on a person: message boxes, questions, file and folder choosers. The program installs
// the Qt implementation; tests install a scripted double (tests/support/testdoubles.h).
#include "framework/graphics.h"
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class PageSetup;
class QThread;
class QWidget;

class Dialogs {
public:
    enum class Icon { Note, Caution, Stop, Question };
    enum class Button { Action, Cancel, Alternate };

    struct Question {
        Icon icon = Icon::Question;
        QString message;      // the bold first line
        QString explanation;  // the smaller text below it
        QString actionButton; // default button unless actionIsDefault is false
        bool actionIsDefault = true;
        QString cancelButton;    // empty: no cancel button
        QString alternateButton; // empty: no alternate button
        QString title;           // window title; empty: the program's name
    };

    struct FileFilter {
        QString name;           // shown to the user
        QStringList extensions; // with their leading point: ".klp"
        // Also files the user may run, whatever their name: programs on this system mostly have no extension.
        bool executables = false;
        // Whether the chooser lists the file; folders are always listed, so the user can open them.
        bool accepts(const QFileInfo& file) const;
    };

    // What a job on another thread and the one waiting for it share.
    struct JobProgress {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
        // Set by Cancel or stopWhen; the job looks at it often and ends without its result.
        std::atomic<bool> cancel{false};
        // Asked on the waiting thread at every turn; true cancels the job (the program quits, say).
        std::function<bool()> stopWhen;
    };

    virtual ~Dialogs() = default;
    // A modal message box with an OK button.
    virtual void messageBox(const QString& text) = 0;
    virtual Button ask(const Question& question) = 0;
    // Empty results mean the user cancelled.
    virtual QString chooseFile(const QString& title, const QList<FileFilter>& filters) = 0;
    virtual QString chooseFolder(const QString& title) = 0;
    virtual QString saveFile(const QString& title, const QString& defaultName,
                             const QList<FileFilter>& filters) = 0;
    // The page-setup dialog for the setup given; it changes the setup only when confirmed (true then).
    // Doubles that do not answer it leave the setup alone.
    virtual bool pageSetup(PageSetup& page);
    // The printer dialog, starting from the page setup given; the graphics of the print job, or nullptr
    // when the user cancelled or the job could not begin (written to the system log). The job's document
    // ends when the graphics is destroyed. Doubles that do not answer it cancel.
    virtual std::unique_ptr<Graphics> openPrinterDialog(const PageSetup& page);
    // Waits until `worker` has finished while the event loop runs on. A job that takes longer than half a
    // second gets a modal window with `text`, the share done and a cancel button labelled `cancelText`, which
    // sets progress.cancel; a shorter one shows nothing. Doubles wait without a window.
    virtual void waitForJob(const QString& text, const QString& cancelText, QThread& worker,
                            JobProgress& progress);

    static Dialogs& instance();
    // nullptr restores the Qt implementation.
    static void install(std::unique_ptr<Dialogs> dialogs);
};

class QtDialogs : public Dialogs {
public:
    void messageBox(const QString& text) override;
    Button ask(const Question& question) override;
    QString chooseFile(const QString& title, const QList<FileFilter>& filters) override;
    QString chooseFolder(const QString& title) override;
    QString saveFile(const QString& title, const QString& defaultName,
                     const QList<FileFilter>& filters) override;
    bool pageSetup(PageSetup& page) override;
    std::unique_ptr<Graphics> openPrinterDialog(const PageSetup& page) override;
    void waitForJob(const QString& text, const QString& cancelText, QThread& worker,
                    JobProgress& progress) override;
};
