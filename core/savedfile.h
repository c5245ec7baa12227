#pragma once
// Files the program writes for the user: the name a save dialog suggests, and writing a file as a whole
// (write, then rename), so a failure never leaves half a file. Shows nothing; callers word the failure.
#include <QByteArray>
#include <QString>

namespace SavedFile {
// The title as a file name with the extension: "/" cannot stand in a file name and becomes "-".
QString suggestedName(const QString& title, const QString& extension);
// True when the file now holds exactly the bytes; otherwise it is as it was, errorString says why.
bool write(const QString& path, const QByteArray& bytes, QString* errorString = nullptr);
} // namespace SavedFile
