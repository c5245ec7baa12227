#include "preferences/aboutboxwindow.h"
#include "core/localizationmodule.h"
#include "core/pictures.h"
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

aboutboxwindow::aboutboxwindow() : QWidget(nullptr, Qt::Dialog)
{
    setWindowTitle(LocalizationModule::GetLocalized(QStringLiteral("Über Kalupter")));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setAlignment(Qt::AlignCenter);
    if (const Picture image = about())
        picture->setPixmap(QPixmap::fromImage(*image));
    layout->addWidget(picture);
    auto* version = new QLabel(QStringLiteral("Kalupter %1").arg(QStringLiteral(KALUPTER_VERSION)), this);
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
}
