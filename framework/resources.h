#pragma once
// The program's installed resources: <prefix>/share/kalupter beside <prefix>/bin/kalupter, so the build tree
// runs as it is.
#include <QString>

namespace Resources {
// The share folder; empty when it cannot be found.
QString shareDir();
// Replaces the share folder (tests); an empty text restores the lookup from the executable's location.
void setShareDir(const QString& dir);
} // namespace Resources
