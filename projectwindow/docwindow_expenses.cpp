#include "projectwindow/docwindow.h"

void DocWindow::AddSpesen() {}
void DocWindow::Liste_DoubleClick(ListBox*) {}
