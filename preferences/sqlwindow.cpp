#include "preferences/sqlwindow.h"

SQLWindow::SQLWindow()
{
    setWindowTitle(QStringLiteral("SQL"));
    resize(520, 360);
}
