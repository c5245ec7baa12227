/*
 * Builds the chooser's controls, fills the list and turns the user's answer into ok. The button
 * handlers set ok and then end the modal run, so a caller reads ok and GetProjektD() once
 * ShowModal() has returned. The selection signal keeps the confirming button in step with the
 * list.
 */
#include "projectsets/projektwahldialog.h"
#include "core/localizationmodule.h"
#include "framework/listbox.h"

#include <QEvent>
#include <QPushButton>

ProjektWahlDialog::ProjektWahlDialog()
{
    setModal(true);
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Projekt hinzufügen")));
    c_ = FolderList::create(this, LocalizationModule::GetLocalized(QStringLiteral("Abbrechen")),
                            LocalizationModule::GetLocalized(QStringLiteral("Hinzufügen")));
    c_.defaultButton->setEnabled(false);
    // Mouse events of an item view arrive at its viewport, so a filter on the list itself would
    // miss double clicks.
    c_.list->viewport()->installEventFilter(this);
    connect(c_.list, &ListBox::rowSelectionChanged, this,
            [this] { c_.defaultButton->setEnabled(!c_.list->selectedRows().empty()); });
    connect(c_.defaultButton, &QPushButton::clicked, this, [this] {
        ok = true;
        done(Accepted);
    });
    connect(c_.cancelButton, &QPushButton::clicked, this, [this] {
        ok = false;
        done(Rejected);
    });
    // Escape and the close box reject the dialog: the same as "Abbrechen".
    connect(this, &QDialog::rejected, this, [this] { ok = false; });
    Update();
}

void ProjektWahlDialog::ShowModal()
{
    // Cleared for each run, so an earlier acceptance cannot count again.
    ok = false;
    // exec() deletes a dialog that deletes itself on close; this one must outlive the run for its result.
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_DeleteOnClose, false);
    exec();
    setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
}

void ProjektWahlDialog::Update()
{
    FolderList::fill(c_.list, FolderRows::load(FolderRows::Table::Projekt), true);
    // Set after filling, so it overrides whatever selection signals the fill caused.
    c_.defaultButton->setEnabled(false);
}

QString ProjektWahlDialog::GetProjektD() const
{
    return FolderList::selectedId(c_.list);
}

void ProjektWahlDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FolderList::layout(this, c_);
}

bool ProjektWahlDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the event: the list never handles that double click itself.
    if (FolderList::confirmsOnDoubleClick(c_, watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}
