#pragma once
// The program's fourteen named file types.
#include <QString>
#include <QStringList>
#include <memory>

struct FileType {
    QString name;
    QString extensions; // ";"-separated, each with its leading point; empty for none
    QString macType;
    QString macCreator; // "????" for any creator
    QStringList extensionList() const;
};
using FileTypePtr = std::shared_ptr<FileType>;

namespace FileTypes {
void _Initialize();
// Registered types by exact name; nullptr when none.
FileTypePtr byName(const QString& name);
// Gives a written file the type and creator codes of the named type (false when the name is unknown or the
// file system keeps no codes).
bool applyCodes(const QString& path, const QString& typeName);

FileTypePtr SpecialFolder();
FileTypePtr ApplicationKalupterAlt();
FileTypePtr KalupterSet();
FileTypePtr ApplicationKalupterUrAlt();
FileTypePtr ApplicationKalupter();
} // namespace FileTypes
