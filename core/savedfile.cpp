#include "core/savedfile.h"
#include <QSaveFile>

namespace SavedFile {

QString suggestedName(const QString& title, const QString& extension)
{
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + extension;
}

bool write(const QString& path, const QByteArray& bytes, QString* errorString)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (errorString)
        *errorString = file.errorString();
    file.cancelWriting();
    return false;
}

} // namespace SavedFile
