#include "projectsets/setwindow.h"
#include "core/dbutil.h"

SetWindow::SetWindow(QWidget* parent) : QWidget(parent)
{
    resize(640, 400);
}

void SetWindow::OpenProjektSet(const QString& id)
{
    setId_ = id;
    setWindowTitle(DBUtil::GetProjektSetName(id));
    show();
    raise();
}
