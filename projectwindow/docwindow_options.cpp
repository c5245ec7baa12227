#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/optionenwindow.h"

#include <QPointer>

void DocWindow::BudgetButton_Action()
{
    const QPointer<DocWindow> alive(this);
    Implicit<OptionenWindow>()->run();
    // Cancelled or not, the budget may have been changed meanwhile; the display is brought up to date.
    if (alive)
        updatebudget();
}
