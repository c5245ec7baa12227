#include "projectwindow/docwindow.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "core/util.h"
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

DocWindow::DocWindow()
{
    auto* file = menuBar()->addMenu(QStringLiteral("Ablage"));
    QAction* quit = file->addAction(QStringLiteral("Beenden"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [] {
        if (App* app = App::instance())
            app->quit(0);
    });
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(720, 420);
    UpdateWindowTitle();
}

void DocWindow::UpdateWindowTitle()
{
    const QString name = DBUtil::CurrentProjectID.isEmpty() ? QString() : DBUtil::CurrentProjektName();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Kalupter") : name);
}

void DocWindow::UpdateList() {}

void DocWindow::closeEvent(QCloseEvent* event)
{
    if (App* app = App::instance(); app && app->pref)
        app->pref->save();
    DBUtil::CurrentProjectID.clear();
    Util::MayUpdateProjekteWindow();
    event->accept();
}
