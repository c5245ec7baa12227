#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/optionenwindow.h"

#include <QPointer>

void DocWindow::BudgetButton_Action()
{
    const QPointer<DocWindow> alive(this);
    // Held by another program, nothing changed, and reading the budget now would wait for it in vain.
    if (!Implicit<OptionenWindow>()->run())
        return;
    // Cancelled or not, the budget may have been changed meanwhile; the display is brought up to date.
    if (alive)
        updatebudget();
}
