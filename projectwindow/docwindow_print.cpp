#include "projectwindow/docwindow.h"

void DocWindow::PrintProjekt() {}
void DocWindow::printing(Graphics&, qint64, qint64, qint64) {}
void DocWindow::printheader(Graphics&, qint64, qint64) {}
