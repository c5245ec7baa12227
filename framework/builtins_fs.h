#pragma once
// The framework's FolderItem as the plug-ins see it: an object of the built-in class "FolderItem" that holds
// one absolute path (the read-only String property NativePath).
#include "platform/sys/zorvaplugin.h"
#include <QString>

namespace BuiltinsFs {
// The class record the host registers with its other built-in classes.
ZorvaclassDefinition* folderItemRecord();
// A new FolderItem (one reference, the caller's) for the path made absolute; nullptr for an empty path or
// when the class is not registered.
ZorvaObject newFolderItem(const QString& path);
// The absolute path of a FolderItem; empty for nullptr or an object of another class.
QString folderItemPath(ZorvaObject item);
} // namespace BuiltinsFs
