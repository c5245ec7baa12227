// The application's side of the legacy import: the question, the progress dialog while the converter runs,
// and the queue of documents that arrive meanwhile.
#include "core/app.h"
#include "core/localizationmodule.h"
#include "framework/dialogs.h"
#include "platform/folders.h"
#include "preferences/legacyimport.h"
#include <QApplication>
#include <algorithm>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace {
// One modal dialog for the whole import, with Cancel: busy while the converter runs, then the share of its
// output read. Its event loop keeps the palette's sampling and the hand-over running.
class ImportProgress {
public:
    // Minimum and maximum both 0 make the bar a busy indicator, as the converter's run gives no
    // measure of progress.
    explicit ImportProgress(const QString& name)
        : dialog_(LocalizationModule::GetLocalized(QStringLiteral("Das Projekt $1 wird importiert …"), name),
                  LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), 0, 0)
    {
        dialog_.setWindowTitle(QApplication::applicationName());
        dialog_.setWindowModality(Qt::ApplicationModal);
        // The dialog serves both phases, so it must not reset or close itself when the bar reaches
        // its maximum; the wait methods decide when it hides.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumDuration(0);
        dialog_.setMinimumWidth(360);
    }

    LegacyImport::Wait waitForConverter(QProcess& converter, int timeoutMs)
    {
        const LegacyImport::Wait how = LegacyImport::waitForConverter(converter, timeoutMs, [this](QEventLoop& loop) {
            // Cancel only ends the loop; the helper that runs it works out the result. The
            // connection goes away with the loop.
            QObject::connect(&dialog_, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
            dialog_.show();
        });
        // After a normal finish the dialog stays up, so the reading phase continues in the same
        // window.
        if (how != LegacyImport::Wait::Finished)
            dialog_.hide();
        return how;
    }

    LegacyImport::Wait waitForReading(QThread& worker, LegacyImport::ParseProgress& progress)
    {
        using LegacyImport::Wait;
        QEventLoop loop;
        QTimer tick;
        dialog_.setRange(0, 1000);
        auto update = [&] {
            // The total stays 0 until it is known, and then the division must not be made. With 3
            // of 12 million bytes read the bar stands at 250 of 1000.
            const qint64 total = progress.total;
            if (total > 0)
                dialog_.setValue(int(std::min<qint64>(1000, progress.done * 1000 / total)));
        };
        QObject::connect(&tick, &QTimer::timeout, &loop, update);
        bool cancelled = false;
        // Cancel does not leave the loop. It asks the worker to stop, and the loop runs on until
        // the thread has finished, so the worker doesn't go on using progress after this method
        // returns.
        const auto cancel = QObject::connect(&dialog_, &QProgressDialog::canceled, &loop, [&] {
            cancelled = true;
            progress.cancel = true;
        });
        // Connected before the isFinished test: a worker that ends between the test and exec still
        // has its quit queued for this thread, and the loop doesn't wait forever.
        QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
        tick.start(100);
        if (!worker.isFinished()) {
            dialog_.show();
            loop.exec();
        }
        QObject::disconnect(cancel);
        dialog_.hide();
        return cancelled ? Wait::Cancelled : Wait::Finished;
    }

    void hide() { dialog_.hide(); }

private:
    QProgressDialog dialog_;
};

} // namespace

QString LegacyImport::stateFileAtStart()
{
    const QString support = Folders::applicationSupportFolder(Folders::Domain::User);
    // An unknown support folder gives an empty path; appending to it would name a file under the
    // root directory.
    return support.isEmpty() ? QString() : support + QStringLiteral("/kalupter/import-state");
}

namespace {
QString importStateFile()
{
    return LegacyImport::stateFileAtStart();
}
} // namespace

void App::AskImporter(const QString& file)
{
    // The import runs event loops, so a further document can arrive in the middle of one. It waits
    // in the queue, without a question, until RunImporter is done.
    if (Importing) {
        ImportQueue.append(file);
        return;
    }
    const QString name = QFileInfo(file).fileName();
    Dialogs::Question question;
    question.icon = Dialogs::Icon::Question;
    question.message =
        LocalizationModule::GetLocalized(QStringLiteral("Wollen Sie das Projekt $1 importieren?"), name);
    question.explanation = LocalizationModule::GetLocalized(QStringLiteral("importExplanation"));
    question.actionButton = LocalizationModule::GetLocalized(QStringLiteral("Importieren"));
    question.cancelButton = LocalizationModule::GetLocalized(QStringLiteral("Abbrechen"));
    if (Dialogs::instance().ask(question) == Dialogs::Button::Action)
        RunImporter(file);
}

void App::RunImporter(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    // The callbacks below hold references to this object, so it has to outlive the run call.
    ImportProgress progress(name);
    LegacyImport::Options options;
    options.wait = [&progress](QProcess& converter, int timeoutMs) {
        return progress.waitForConverter(converter, timeoutMs);
    };
    options.waitParse = [&progress](QThread& worker, LegacyImport::ParseProgress& parse) {
        return progress.waitForReading(worker, parse);
    };
    options.opened = [this, &progress](const QString& folder, const QString& id) {
        // The dialog is application-modal and would block the project window about to open.
        progress.hide();
        WriteKlpFile(folder, id);
        OpenProjekt(id);
    };
    options.stateFile = importStateFile();
    Importing = true;
    LegacyImport::run(file, options);
    // Cleared before the queue is worked off, or a queued file that reaches AskImporter would just
    // be queued again.
    Importing = false;
    QStringList queued;
    // The member is emptied first: opening an item may start another import, whose own arrivals
    // then go into a fresh list and not into the one being looped over.
    queued.swap(ImportQueue);
    for (const QString& item : queued)
        Event_OpenDocument(item);
}

void LegacyImport::recoverAtStart()
{
    // Must be the same path RunImporter passes as stateFile, or an interrupted import's state
    // would not be found.
    recover(importStateFile());
}
