/*
 * Records what the code under test shows or asks, and answers from queues the test fills
 * beforehand. An answer is used once, and an empty queue acts like a cancelled dialog. SeamGuard
 * creates the doubles, keeps plain pointers to them and hands the ownership to the seams.
 */
#include "testdoubles.h"
#include "framework/pagesetup.h"

bool RecordingSystemLog::contains(const QString& part) const
{
    for (const auto& line : lines)
        if (line.contains(part))
            return true;
    return false;
}

Dialogs::Button ScriptedDialogs::ask(const Question& question)
{
    // Runs before the answer is taken, so the hook can still queue the answer to this very
    // question.
    if (whileOpen)
        whileOpen();
    questions.append(question);
    if (answers.empty())
        return Button::Cancel;
    const Button answer = answers.front();
    answers.pop_front();
    return answer;
}

static QString nextPath(std::deque<QString>& paths)
{
    if (paths.empty())
        return {};
    QString p = paths.front();
    paths.pop_front();
    return p;
}

QString ScriptedDialogs::chooseFile(const QString& title, const QList<FileFilter>& filters)
{
    chooserTitles.append(title);
    chooserFilters.append(filters);
    return nextPath(paths);
}
QString ScriptedDialogs::chooseFolder(const QString& title)
{
    // No filters are recorded for a folder, so after this call the indexes of chooserTitles and
    // chooserFilters no longer match.
    chooserTitles.append(title);
    return nextPath(paths);
}
QString ScriptedDialogs::saveFile(const QString& title, const QString&, const QList<FileFilter>& filters)
{
    chooserTitles.append(title);
    chooserFilters.append(filters);
    return nextPath(paths);
}
void ScriptedDialogs::waitForJob(const QString& text, const QString& cancelText, QThread& worker,
                                 JobProgress& progress)
{
    jobs.append(text);
    // The hook runs to its end before the real wait begins, so a cancel it sets in progress is
    // there from the start of the wait.
    if (whileWorking)
        whileWorking(progress);
    Dialogs::waitForJob(text, cancelText, worker, progress);
}

bool ScriptedDialogs::pageSetup(PageSetup&)
{
    ++pageSetups;
    return false;
}

std::unique_ptr<Graphics> ScriptedDialogs::openPrinterDialog(const PageSetup& page)
{
    printerSetups.append(page.setupString());
    if (printers.empty())
        return nullptr;
    // Moved out first, because pop_front destroys the element. An empty function in the queue
    // counts as a cancelled dialog.
    const auto make = std::move(printers.front());
    printers.pop_front();
    return make ? make() : nullptr;
}

SeamGuard::SeamGuard()
{
    auto l = std::make_unique<RecordingSystemLog>();
    auto d = std::make_unique<ScriptedDialogs>();
    auto q = std::make_unique<RecordingQuit>();
    // Time stands still until the test moves it: advanceSeconds(2) takes the ticks from 1000000 to
    // 1000120.
    auto c = std::make_unique<FixedClock>(QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0)), 1000000);
    // The plain pointers are taken before the moves below, which leave the unique_ptrs empty.
    log = l.get();
    dialogs = d.get();
    quit = q.get();
    clock = c.get();
    SystemLog::install(std::move(l));
    Dialogs::install(std::move(d));
    Quit::install(std::move(q));
    Clock::install(std::move(c));
}

SeamGuard::~SeamGuard()
{
    SystemLog::install(nullptr);
    Dialogs::install(nullptr);
    Quit::install(nullptr);
    Clock::install(nullptr);
}
