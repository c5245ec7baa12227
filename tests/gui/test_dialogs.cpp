// The real message boxes: sized so that the window manager's title bar shows their title. The wait for a job
// on another thread: its progress window and Cancel, and a stop asked for by the program.
#include "framework/dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `show` and, from inside its event loop, measures and closes the box it opened.
int widthOfBoxShownBy(const std::function<void()>& show)
{
    int width = -1;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            width = box->width();
            box->done(0);
        }
    });
    show();
    return width;
}

TEST(MessageBoxTest, AShortTextLeavesRoomForTheTitle)
{
    QtDialogs dialogs;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(QCoreApplication::applicationName());
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        {"message", [&] { dialogs.messageBox("0 Pfade entfernt."); }},
        {"question",
         [&] {
             Dialogs::Question question;
             question.message = "Weg?";
             question.cancelButton = "Nein";
             dialogs.ask(question);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = widthOfBoxShownBy(c.show);
        ASSERT_GT(width, 0) << "no box came up";
        // The title and a title bar's close, maximize and minimize buttons.
        EXPECT_GE(width, title + 150);
    }
}

// A job that runs until it is cancelled (or ten seconds pass), half done all the while.
std::unique_ptr<QThread> jobUntilCancelled(Dialogs::JobProgress& progress, bool& sawCancel)
{
    progress.total = 200;
    progress.done = 100;
    return std::unique_ptr<QThread>(QThread::create([&progress, &sawCancel] {
        for (int waited = 0; waited < 10000 && !progress.cancel; ++waited)
            QThread::msleep(1);
        sawCancel = progress.cancel;
    }));
}

TEST(JobWaitTest, ALongJobShowsItsProgressAndCancelStopsIt)
{
    QtDialogs dialogs;
    Dialogs::JobProgress progress;
    bool sawCancel = false;
    const std::unique_ptr<QThread> worker = jobUntilCancelled(progress, sawCancel);
    QString label, button;
    int value = -1;
    bool modal = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->value() < 0)
                continue;
            label = dialog->labelText();
            value = dialog->value();
            modal = dialog->isModal();
            watch.stop();
            if (auto* cancel = dialog->findChild<QPushButton*>()) {
                button = cancel->text();
                cancel->click();
            }
        }
    });
    watch.start(20);
    worker->start();
    dialogs.waitForJob("Die Liste wird exportiert …", "Abbrechen", *worker, progress);
    EXPECT_TRUE(worker->isFinished());
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(label, QString::fromUtf8("Die Liste wird exportiert …"));
    EXPECT_EQ(button, "Abbrechen");
    EXPECT_EQ(value, 500) << "a thousandth for each";
    EXPECT_TRUE(modal);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "the window stays after the job";
}

// The program quitting ends the job as Cancel would, with or without a window.
TEST(JobWaitTest, AStopAskedForByTheProgramCancelsTheJob)
{
    QtDialogs qt;
    Dialogs& plain = qt; // the base class's wait, which doubles use
    struct Case {
        const char* name;
        std::function<void(Dialogs::JobProgress&, QThread&)> wait;
    } cases[] = {
        {"qt", [&](Dialogs::JobProgress& p, QThread& w) { qt.waitForJob("Job", "Abbrechen", w, p); }},
        {"plain",
         [&](Dialogs::JobProgress& p, QThread& w) { plain.Dialogs::waitForJob("Job", "Abbrechen", w, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs::JobProgress progress;
        bool sawCancel = false;
        const std::unique_ptr<QThread> worker = jobUntilCancelled(progress, sawCancel);
        int asked = 0;
        progress.stopWhen = [&asked] { return ++asked >= 3; };
        worker->start();
        c.wait(progress, *worker);
        EXPECT_TRUE(worker->isFinished());
        EXPECT_TRUE(sawCancel);
        EXPECT_GE(asked, 3);
    }
}

} // namespace
