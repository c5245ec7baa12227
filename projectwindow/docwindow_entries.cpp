#include "projectwindow/docwindow.h"

void DocWindow::DoDelete() {}
void DocWindow::DoUndelete() {}
void DocWindow::ShowDetails() {}

bool DocWindow::Liste_KeyDown(const QString&)
{
    return false;
}
