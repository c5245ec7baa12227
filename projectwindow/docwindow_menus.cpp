#include "projectwindow/docwindow.h"

void DocWindow::AddMenuHandlers() {}

bool DocWindow::menuAction(const QString&)
{
    return false;
}

void DocWindow::enableMenuItems() {}

bool DocWindow::_FileClose_Action()
{
    return true;
}

bool DocWindow::_FileSave_Action()
{
    return true;
}

bool DocWindow::_FilePrint_Action()
{
    return true;
}

bool DocWindow::_EditUpdateSpesen_Action()
{
    return true;
}

bool DocWindow::_ExportFuerExcel_Action()
{
    return true;
}

bool DocWindow::_ExportFuerAppleWorks_Action()
{
    return true;
}

bool DocWindow::_ExportAlsTextdatei_Action()
{
    return true;
}

bool DocWindow::_ExportAlsHTMLDatei_Action()
{
    return true;
}

bool DocWindow::_ToolsProgramme_Action()
{
    return true;
}

bool DocWindow::_EditClear_Action()
{
    return true;
}

bool DocWindow::_EditProfilsetzen_Action()
{
    return true;
}

bool DocWindow::_EditWiederherstellen_Action()
{
    return true;
}

bool DocWindow::_EditSelectAll_Action()
{
    return true;
}

bool DocWindow::_ExportAlsTextdateiinUTF8_Action()
{
    return true;
}

bool DocWindow::_EditDetails_Action()
{
    return true;
}
