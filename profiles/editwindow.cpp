/*
 * Fixed labels, a rate field and a check box are laid out once at fixed positions, and fill puts
 * an entry's values into them. ShowModal then runs the dialog with the rate selected, and the
 * buttons or a rejection settle ok. The inputs keep their contents after the run, so they can be
 * read once it has ended.
 */
#include "profiles/editwindow.h"
#include "core/localizationmodule.h"
#include "profiles/windowtexts.h"
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using WindowTexts::localized;
using WindowTexts::smallSystemFont;

editWindow::editWindow()
{
    setModal(true);
    setWindowTitle(localized("Programm bearbeiten"));
    setMinimumSize(64, 64);
    resize(350, 232);
    // The dialog owns the labels as their parent; the captions need no pointer of their own.
    auto caption = [this](const char* text, int top) {
        auto* label = new QLabel(localized(text), this);
        label->setFont(smallSystemFont());
        label->setGeometry(20, top, 100, 20);
        return label;
    };
    auto value = [this](int top) {
        auto* label = new QLabel(this);
        label->setFont(smallSystemFont());
        // The texts come from application files and program lists: shown as they are, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(132, top, 198, 20);
        return label;
    };
    caption("Name:", 14);
    appname_ = value(14);
    caption("Creator Code:", 46);
    appcode_ = value(46);
    caption("Bundle Identifier:", 78);
    appbundleid_ = value(78);
    caption("Stundensatz:", 111);
    eingabe_ = new QLineEdit(this);
    eingabe_->setAlignment(Qt::AlignRight);
    eingabe_->setGeometry(132, 110, 198, 21);
    ignore_ = new QCheckBox(localized("Dieses Programm ignorieren"), this);
    ignore_->setFont(smallSystemFont());
    ignore_->setGeometry(20, 153, 310, 20);
    cancelButton_ = new QPushButton(localized("Abbrechen"), this);
    cancelButton_->setFont(smallSystemFont());
    // Keeps Return on OK even while this button has the focus.
    cancelButton_->setAutoDefault(false);
    cancelButton_->setGeometry(150, 192, 88, 20);
    okButton_ = new QPushButton(localized("OK"), this);
    okButton_->setFont(smallSystemFont());
    okButton_->setDefault(true);
    okButton_->setGeometry(250, 192, 80, 20);
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // Set before done, which ends the run, so ok is settled when ShowModal returns.
        ok = true;
        done(Accepted);
    });
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        ok = false;
        done(Rejected);
    });
    // Escape and the close box: the same as Cancel.
    connect(this, &QDialog::rejected, this, [this] { ok = false; });
    setTabOrder(eingabe_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    setTabOrder(cancelButton_, ignore_);
}

// The rate is shown as given, without a check. Call this before ShowModal: setting the text drops
// the selection made there.
void editWindow::fill(const QString& name, const QString& creator, const QString& bundleId,
                      const QString& rate, bool ignore)
{
    appname_->setText(name);
    appcode_->setText(creator);
    appbundleid_->setText(bundleId);
    eingabe_->setText(rate);
    ignore_->setChecked(ignore);
}

void editWindow::ShowModal()
{
    // The dialog can be run again, and a former OK must not count for this run.
    ok = false;
    // Otherwise exec would delete the dialog as it returns, and ok and the inputs with it.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    eingabe_->setFocus();
    eingabe_->selectAll();
    exec();
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
}

// Activation changes come for both gain and loss; the rate is selected on the gain only.
void editWindow::changeEvent(QEvent* event)
{
    // Typing replaces the shown rate, also after a visit to another application.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        eingabe_->selectAll();
    QDialog::changeEvent(event);
}
