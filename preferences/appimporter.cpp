// The application's side of the legacy import: the question, the progress dialog while the converter runs,
// and the queue of documents that arrive meanwhile.
#include "core/app.h"
#include "core/localizationmodule.h"
#include "framework/dialogs.h"
#include "preferences/legacyimport.h"
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

namespace {
// A modal dialog with Cancel; its event loop keeps the palette's sampling and the hand-over running.
LegacyImport::Wait waitWithProgress(QProcess& converter, int timeoutMs, const QString& name)
{
    using LegacyImport::Wait;
    if (converter.state() == QProcess::NotRunning)
        return Wait::Finished;
    QProgressDialog dialog(
        LocalizationModule::GetLocalized(QStringLiteral("Das Projekt $1 wird importiert …"), name),
        LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")), 0, 0);
    dialog.setWindowTitle(QApplication::applicationName());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    QObject::connect(&converter, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    dialog.show();
    loop.exec(); // also ends when the program quits: then the converter is stopped like a cancel
    dialog.hide();
    if (converter.state() == QProcess::NotRunning)
        return Wait::Finished;
    return timedOut ? Wait::TimedOut : Wait::Cancelled;
}
} // namespace

void App::AskImporter(const QString& file)
{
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
    LegacyImport::Options options;
    options.wait = [&name](QProcess& converter, int timeoutMs) {
        return waitWithProgress(converter, timeoutMs, name);
    };
    options.opened = [this](const QString& folder, const QString& id) {
        WriteKlpFile(folder, id);
        OpenProjekt(id);
    };
    Importing = true;
    LegacyImport::run(file, options);
    Importing = false;
    QStringList queued;
    queued.swap(ImportQueue);
    for (const QString& item : queued)
        Event_OpenDocument(item);
}
