/*
 * Reads the log as UTF-8, skips empty lines and cuts the first two words off the rest, so "a b
 * text" gives "text"; an unreadable file gives an empty list.
 */
#include "logfile.h"
#include <QFile>
#include <QRegularExpression>

QStringList logTexts(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    static const QRegularExpression prefix(QStringLiteral("^\\S+ \\S+ "));
    for (QString line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        texts << line.remove(prefix);
    return texts;
}
