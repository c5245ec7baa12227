#pragma once
#include <QString>
#include <QStringList>

// The texts of the start-up log's lines, without their date and time (German short forms have no blanks).
QStringList logTexts(const QString& path);
