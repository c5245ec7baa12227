#pragma once
// Whether a file is a program: what the document dispatch and adding an application to a profile agree on.
#include <QString>

namespace ApplicationFile {
// The type code "APPL"; without codes a .desktop file or an executable regular file, but never one of our
// own documents.
bool isApplicationFile(const QString& path);
} // namespace ApplicationFile
