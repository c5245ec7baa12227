#pragma once
// Type and creator codes of files, kept in the extended attributes user.kalupter.type and
// user.kalupter.creator where the file system has them.
#include <QString>

namespace FileAttributes {
// False when the file system keeps no extended attributes (the file is unchanged then).
bool setCodes(const QString& path, const QString& type, const QString& creator);
// Empty texts when the file carries no codes.
QString typeCode(const QString& path);
QString creatorCode(const QString& path);
} // namespace FileAttributes
