#pragma once
// The host's entry points between FolderItem objects and FSSpec records (a record holding an absolute
// path, platform/sys/atsfont.h).
#include "platform/sys/zorvaplugin.h"

extern "C" {
// Fills spec from the folder item; false (spec emptied) for nil, an object of another class, or a path that
// does not fit.
bool hostFSSpecFromFolderItem(void* spec, ZorvaObject item);
// A new FolderItem for the FSSpec record's path, or nil for none or an empty or relative path.
ZorvaObject hostFolderItemFromFSSpec(const void* spec);
}
