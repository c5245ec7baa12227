#pragma once
// A look at a shared library file before the dynamic loader maps it. The loader trusts the file's headers:
// a truncated or damaged library makes it touch pages past the end of the file (SIGBUS), follow wild
// pointers (SIGSEGV) or end the process, before the program could say a word. What fails here is never
// handed to dlopen.
#include <QByteArray>
#include <QString>

namespace ElfLibrary {

// True when `path` is a regular file holding a shared library for this machine whose headers, program
// headers and dynamic section lie inside the file and agree with each other; otherwise *why says what is
// wrong, in words for a log line.
bool looksLoadable(const QString& path, QString* why);
// The same for the bytes of such a file.
bool looksLoadable(const QByteArray& file, QString* why);

} // namespace ElfLibrary
