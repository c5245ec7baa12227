#pragma once
// The persistent reference to a project or set folder kept in Projekt.Path and ProjektSet.Path: Base64, in
// lines of 76 characters separated by "\n", of a versioned big-endian record holding the folder's canonical
// absolute path (UTF-8), its device and its inode. The path is authoritative: a folder that was moved away
// from it no longer resolves (nothing scans the disks for it; opening its reference file stores the new
// place). Nothing here throws.
#include <QString>
#include <optional>

class FolderReference {
public:
    // The reference of an existing folder; empty text when it is no folder or cannot be read.
    static QString make(const QString& folder);
    // The canonical path of the folder the reference names, when that folder still exists.
    static std::optional<QString> resolve(const QString& reference);
    // True when the canonical folder `path` is `folder` itself or lies below it (never a sibling that only
    // shares a prefix). Both are canonical paths; the comparison is exact and case-sensitive.
    static bool isSameOrBelow(const QString& path, const QString& folder);
};
