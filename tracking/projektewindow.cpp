#include "tracking/projektewindow.h"
#include <QListWidget>
#include <QVBoxLayout>

ProjekteWindow::ProjekteWindow() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Projekte"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QListWidget(this));
    resize(220, 240);
}

void ProjekteWindow::updateListe() {}
