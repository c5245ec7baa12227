#include "profiles/profileditorwindow.h"

ProfilEditorWindow::ProfilEditorWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Profile"));
}
