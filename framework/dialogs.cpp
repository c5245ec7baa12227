#include "framework/dialogs.h"
#include "framework/pagesetup.h"
#include "framework/quit.h"
#include "framework/systemlog.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {
std::unique_ptr<Dialogs>& slot()
{
    static std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>();
    return dialogs;
}

QWidget* parentWindow()
{
    // While another program is in front none of ours is active; a box that a modal window's code asks
    // for (the report's own save dialog) still belongs above that window, or the window manager keeps it
    // below and the window on top no longer answers its keys.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return QApplication::activeModalWidget();
}

QString filterText(const QList<Dialogs::FileFilter>& filters)
{
    QStringList parts;
    for (const auto& f : filters) {
        QStringList globs;
        for (const auto& ext : f.extensions)
            globs << "*" + ext;
        // Executables have no pattern of their own: every name passes and the dialog's model sorts them out.
        if (f.executables)
            globs = QStringList{QStringLiteral("*")};
        parts << (globs.isEmpty() ? f.name : QStringLiteral("%1 (%2)").arg(f.name, globs.join(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

// A box sizes itself to its text alone; a short text ("0 Pfade entfernt.") would leave too little room for
// the title in the window manager's title bar beside its buttons.
void roomForTitle(QMessageBox& box)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    constexpr int kTitleBarButtons = 160;
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
}

QMessageBox::Icon iconOf(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Note:
        return QMessageBox::Information;
    case Dialogs::Icon::Caution:
        return QMessageBox::Warning;
    case Dialogs::Icon::Stop:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}
// Lists in a file dialog what the chosen filter accepts, for filters whose patterns cannot say it.
class ChooserFilter : public QSortFilterProxyModel {
public:
    ChooserFilter(QList<Dialogs::FileFilter> filters, QObject* parent)
        : QSortFilterProxyModel(parent), filters_(std::move(filters))
    {
    }
    void select(const QString& filterText)
    {
        current_ = 0;
        for (qsizetype i = 0; i < filters_.size(); ++i)
            if (filterText.startsWith(filters_[i].name))
                current_ = i;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || current_ >= filters_.size() || !filters_[current_].executables)
            return true;
        return filters_[current_].accepts(files->fileInfo(files->index(row, 0, parent)));
    }

private:
    QList<Dialogs::FileFilter> filters_;
    qsizetype current_ = 0;
};
} // namespace

bool Dialogs::FileFilter::accepts(const QFileInfo& file) const
{
    if (file.isDir())
        return true;
    if (executables && file.isFile() && file.isExecutable())
        return true;
    const QString name = file.fileName();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&name](const QString& ext) { return name.endsWith(ext, Qt::CaseInsensitive); });
}

Dialogs& Dialogs::instance()
{
    return *slot();
}

void Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    slot() = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>();
}

void QtDialogs::messageBox(const QString& text)
{
    // While the program ends no new box comes up; each answers as if cancelled.
    if (Quit::pending())
        return;
    QMessageBox box(parentWindow());
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText); // texts may carry file names and other outside text
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    roomForTitle(box);
    box.exec();
}

bool Dialogs::pageSetup(PageSetup&)
{
    return false;
}

std::unique_ptr<Graphics> Dialogs::openPrinterDialog(const PageSetup&)
{
    return nullptr;
}

namespace {
constexpr int kJobTurnMs = 50;
constexpr qint64 kJobWindowAfterMs = 500;

// Runs the event loop until the worker has finished, calling turn every few hundredths of a second.
void waitWithTurns(QThread& worker, Dialogs::JobProgress& progress, const std::function<void()>& turn)
{
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (progress.stopWhen && progress.stopWhen())
            progress.cancel = true;
        if (turn)
            turn();
    });
    tick.start(kJobTurnMs);
    // Connected first: a worker that ended before the connection would never quit the loop.
    if (!worker.isFinished())
        loop.exec();
}
} // namespace

void Dialogs::waitForJob(const QString&, const QString&, QThread& worker, JobProgress& progress)
{
    waitWithTurns(worker, progress, nullptr);
}

Dialogs::Button QtDialogs::ask(const Question& question)
{
    if (Quit::pending())
        return Button::Cancel;
    QMessageBox box(parentWindow());
    box.setWindowTitle(question.title.isEmpty() ? QCoreApplication::applicationName() : question.title);
    box.setIcon(iconOf(question.icon));
    box.setTextFormat(Qt::PlainText);
    box.setText(question.message);
    box.setInformativeText(question.explanation);
    roomForTitle(box);
    QPushButton* action =
        box.addButton(question.actionButton.isEmpty() ? QStringLiteral("OK") : question.actionButton,
                      QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    QPushButton* alternate = nullptr;
    if (!question.cancelButton.isEmpty())
        cancel = box.addButton(question.cancelButton, QMessageBox::RejectRole);
    if (!question.alternateButton.isEmpty())
        alternate = box.addButton(question.alternateButton, QMessageBox::DestructiveRole);
    // A destructive action is not the default: Return then cancels.
    if (question.actionIsDefault)
        box.setDefaultButton(action);
    else if (cancel)
        box.setDefaultButton(cancel);
    if (cancel)
        box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == action)
        return Button::Action;
    if (alternate && box.clickedButton() == alternate)
        return Button::Alternate;
    return Button::Cancel;
}

QString QtDialogs::chooseFile(const QString& title, const QList<FileFilter>& filters)
{
    if (Quit::pending())
        return {};
    const bool withExecutables =
        std::any_of(filters.begin(), filters.end(), [](const FileFilter& f) { return f.executables; });
    if (!withExecutables)
        return QFileDialog::getOpenFileName(parentWindow(), title, QString(), filterText(filters));
    // Qt's own dialog, since only it takes a model that can ask whether a file may be run.
    QFileDialog dialog(parentWindow(), title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(filterText(filters));
    auto* proxy = new ChooserFilter(filters, &dialog);
    dialog.setProxyModel(proxy);
    QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, &ChooserFilter::select);
    proxy->select(dialog.selectedNameFilter());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QString QtDialogs::chooseFolder(const QString& title)
{
    if (Quit::pending())
        return {};
    return QFileDialog::getExistingDirectory(parentWindow(), title);
}

QString QtDialogs::saveFile(const QString& title, const QString& defaultName,
                            const QList<FileFilter>& filters)
{
    if (Quit::pending())
        return {};
    return QFileDialog::getSaveFileName(parentWindow(), title, defaultName, filterText(filters));
}

bool QtDialogs::pageSetup(PageSetup& page)
{
    if (Quit::pending())
        return false;
    QPrinter printer;
    printer.setPageLayout(page.layout());
    QPageSetupDialog dialog(&printer, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    page.setLayout(printer.pageLayout());
    return true;
}

std::unique_ptr<Graphics> QtDialogs::openPrinterDialog(const PageSetup& page)
{
    if (Quit::pending())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(page.layout());
    {
        QPrintDialog dialog(printer.get(), nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
    }
    const QString target =
        printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
    auto graphics = std::make_unique<PrinterGraphics>(std::move(printer));
    if (!graphics->isActive()) {
        // The dialog itself refuses output files that cannot be written; what is left (a printer that went
        // away meanwhile) is not worth a job that prints nothing.
        SystemLog::write(QStringLiteral("Printing could not begin: ") + target, SystemLog::Level::Error);
        return nullptr;
    }
    return graphics;
}

void QtDialogs::waitForJob(const QString& text, const QString& cancelText, QThread& worker,
                           JobProgress& progress)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> dialog;
    waitWithTurns(worker, progress, [&] {
        if (!dialog && !progress.cancel && clock.elapsed() >= kJobWindowAfterMs) {
            dialog = std::make_unique<QProgressDialog>(text, cancelText, 0, 1000);
            dialog->setWindowTitle(QCoreApplication::applicationName());
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setMinimumDuration(0);
            dialog->setMinimumWidth(360);
            QObject::connect(dialog.get(), &QProgressDialog::canceled,
                             [&progress] { progress.cancel = true; });
            dialog->show();
        }
        // Escape hides the window without its cancel signal.
        if (dialog && (dialog->wasCanceled() || dialog->isHidden()))
            progress.cancel = true;
        const qint64 total = progress.total;
        if (dialog && total > 0)
            dialog->setValue(int(std::clamp<qint64>(progress.done * 1000 / total, 0, 1000)));
    });
}
