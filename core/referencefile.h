#pragma once
// The small reference files placed in a project folder (.klp) and a set folder (.kls): line 1 the folder's
// name, line 2 the row id in decimal, both UTF-8. Written with "\n" line ends; read with LF, CR or CRLF.
#include <QByteArray>
#include <QString>

class ReferenceFile {
public:
    enum class Status { Valid, CannotOpen, Invalid };

    struct Content {
        QString name; // line 1; only its length is checked
        QString id;   // line 2 as read: 1 to 19 decimal digits ("007" stays "007")
    };

    // Reads the first two lines of the file (at most the first few kilobytes are looked at; the rest is
    // ignored). CannotOpen for anything that is not a readable regular file; error then says why.
    static Status read(const QString& path, Content* content = nullptr, QString* error = nullptr);
    // The rules on the raw bytes: line 1 of 1 to 999 bytes, line 2 of 1 to 19 decimal digits.
    static Status parse(const QByteArray& data, Content* content = nullptr);

    // Writes the two lines to folder/<name><extension> through a temporary file, replacing a file (or a
    // symbolic link) of that name, then gives it the codes of the named file type where the file system
    // keeps them. Line breaks inside the name become blanks so the file stays two lines long. Returns the
    // file's path, or empty text when it could not be written.
    static QString write(const QString& folder, const QString& extension, const QString& id,
                         const QString& typeName);

    // The name the program gives a folder in texts and in file names: its last path component.
    static QString displayName(const QString& path);
    // Where the reference file of a folder lies: folder/<display name><extension>.
    static QString pathFor(const QString& folder, const QString& extension);

    static constexpr qint64 kReadLimit = 4096;
};
