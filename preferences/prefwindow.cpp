#include "preferences/prefwindow.h"
#include "core/localizationmodule.h"
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

prefWindow::prefWindow()
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Voreinstellungen")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(LocalizationModule::GetLocalized(QStringLiteral("Voreinstellungen")), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 160);
}

void prefWindow::ShowModal()
{
    // exec() deletes a window that deletes itself on close once it returns; nothing may touch it after.
    exec();
}
