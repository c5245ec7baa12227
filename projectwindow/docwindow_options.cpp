#include "projectwindow/docwindow.h"

void DocWindow::BudgetButton_Action()
{
    updatebudget();
}
