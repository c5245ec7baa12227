#pragma once
// Where the program keeps its files on Linux: the Application Support folder of the user domain is
// $XDG_DATA_HOME (default ~/.local/share), the one of the local domain the first existing folder of
// $XDG_DATA_DIRS (default /usr/local/share); the Preferences folder is $XDG_CONFIG_HOME (default ~/.config).
#include <QString>

namespace Folders {
enum class Domain { User = -32763, Local = -32765 };

// The folder as an absolute path, or the empty text when the domain has none. The user domain's folder
// is created when it is missing.
QString applicationSupportFolder(Domain domain);
// The user's Preferences folder (created when missing), or the empty text.
QString preferencesFolder();
// $XDG_RUNTIME_DIR, or the empty text.
QString runtimeFolder();
} // namespace Folders
