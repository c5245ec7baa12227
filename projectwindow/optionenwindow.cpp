#include "projectwindow/optionenwindow.h"
#include "core/dbutil.h"
#include "core/localizationmodule.h"
#include "core/typedamount.h"
#include "core/useraction.h"
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/windowregistry.h"
#include "platform/notifier.h"
#include "projectwindow/projectoptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {
QString L(const char* german)
{
    return LocalizationModule::GetLocalized(QString::fromUtf8(german));
}

// The geometry is given at 72 units per inch, where a point is a pixel; fonts sized in pixels keep the
// captions inside their controls on any screen, as in the project window.
QFont smallFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

// Controls inside a group box are placed in window coordinates; the box is their parent.
QRect inside(const QGroupBox* box, int left, int top, int width, int height)
{
    return QRect(left - box->x(), top - box->y(), width, height);
}

QPushButton* button(const QString& text, QWidget* parent, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(geometry);
    // Return always means OK, whichever button has the focus.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(const QString& text, QWidget* parent, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(geometry);
    return l;
}
} // namespace

OptionenWindow::OptionenWindow()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(418, 310);
    setFont(smallFont());

    okButton_ = button(QStringLiteral("OK"), this, {308, 273, 90, 20});
    okButton_->setDefault(true);
    cancelButton_ = button(L("Abbrechen"), this, {206, 273, 90, 20});

    groupBox1_ = new QGroupBox(L("Projekt"), this);
    groupBox1_->setGeometry(20, 14, 378, 100);
    checkAbgeschlossen_ = new QCheckBox(L(" Projekt wurde beendet"), groupBox1_);
    checkAbgeschlossen_->setGeometry(inside(groupBox1_, 40, 40, 338, 20));
    staticText2_ =
        label(L("Sobald das Projekt beendet wurde, wird es nicht \nmehr im Projektwechsler angezeigt."),
              groupBox1_, inside(groupBox1_, 63, 72, 320, 37));
    staticText2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    staticText2_->setWordWrap(true);

    groupBox2_ = new QGroupBox(L("Budget"), this);
    groupBox2_->setGeometry(20, 131, 378, 122);
    staticText1_ = label(L("Budget:"), groupBox2_, inside(groupBox2_, 40, 155, 100, 20));
    geld_ = new QLineEdit(QStringLiteral("0,00"), groupBox2_);
    geld_->setGeometry(inside(groupBox2_, 181, 154, 99, 22));
    geld_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    checkWarnung_ = new QCheckBox(L(" Warnung bei Budgetüberschreitung"), groupBox2_);
    checkWarnung_->setGeometry(inside(groupBox2_, 40, 187, 260, 20));
    budgetwarnung_ = label(QString(), groupBox2_, inside(groupBox2_, 40, 219, 248, 20));
    resetButton_ = button(L("Reset"), groupBox2_, inside(groupBox2_, 300, 219, 80, 20));

    setTabOrder(okButton_, cancelButton_);
    setTabOrder(cancelButton_, checkAbgeschlossen_);
    setTabOrder(checkAbgeschlossen_, geld_);
    setTabOrder(geld_, checkWarnung_);
    setTabOrder(checkWarnung_, resetButton_);

    connect(okButton_, &QPushButton::clicked, this, &OptionenWindow::OkButton_Action);
    connect(cancelButton_, &QPushButton::clicked, this, &OptionenWindow::CancelButton_Action);
    connect(resetButton_, &QPushButton::clicked, this, &OptionenWindow::ResetButton_Action);

    setWindowTitle(L("Optionen"));
}

bool OptionenWindow::run()
{
    projectId_ = DBUtil::CurrentProjectID;
    std::optional<ProjectOptions> options;
    {
        // Only the read: the dialog then waits for the user, and OK asks again before it writes.
        UserAction action(QStringLiteral("opening the options of project %1").arg(projectId_));
        if (!action.databaseFree())
            return false;
        if (DBUtil::myDatabase)
            options = readProjectOptions(*DBUtil::myDatabase, projectId_);
    }
    if (!options) {
        Notifier::instance().beep();
        return true;
    }
    checkAbgeschlossen_->setChecked(options->abgeschlossen);
    checkWarnung_->setChecked(options->budgetWarnung);
    geld_->setText(formatBudgetField(options->budget));
    showWarningState(options->budgetVerbraucht);
    ok = false;
    geld_->setFocus();
    geld_->selectAll();

    // exec() would delete a window that deletes itself on close; this one must outlive Cancel.
    const QPointer<OptionenWindow> alive(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    exec();
    if (!alive)
        return true;
    setAttribute(Qt::WA_DeleteOnClose, true);
    if (!ok)
        return true;

    ProjectOptions edited;
    edited.budget = budgetCents_;
    edited.abgeschlossen = checkAbgeschlossen_->isChecked();
    edited.budgetWarnung = checkWarnung_->isChecked();
    edited.budgetVerbraucht = warn;
    {
        // The row is read and written in one statement each: held now, nothing is written, and held
        // between them, the write fails whole.
        UserAction action(QStringLiteral("changing the options of project %1").arg(projectId_));
        if (!action.databaseFree())
            return false;
        if (!DBUtil::myDatabase ||
            writeProjectOptions(*DBUtil::myDatabase, projectId_, edited) == OptionsWrite::NoRow) {
            Notifier::instance().beep();
            return true;
        }
    }
    Util::MayUpdateProjekteWindow();
    if (!alive)
        return true;
    closing_ = true;
    WindowRegistry::close(this);
    return true;
}

void OptionenWindow::OkButton_Action()
{
    const auto cents = TypedAmount::readLeading(geld_->text());
    if (!cents) {
        // Stored, it would be garbage: the user corrects it while the dialog stays open.
        Dialogs::instance().messageBox(LocalizationModule::GetLocalized(
            QStringLiteral("Der Betrag $1 ist zu groß oder keine gültige Zahl."), geld_->text()));
        geld_->setFocus();
        geld_->selectAll();
        return;
    }
    budgetCents_ = *cents;
    ok = true;
    hide();
}

void OptionenWindow::CancelButton_Action()
{
    ok = false;
    hide();
}

void OptionenWindow::ResetButton_Action()
{
    showWarningState(false);
}

void OptionenWindow::reject()
{
    CancelButton_Action();
}

void OptionenWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    // Closed from outside while shown: the same as Cancel, and the window stays for the next run.
    CancelButton_Action();
    event->ignore();
}

void OptionenWindow::showWarningState(bool given)
{
    budgetwarnung_->setText(given ? L("Warnung wurde angezeigt.") : L("Warnung wird noch kommen."));
    resetButton_->setEnabled(given);
    warn = given;
}
