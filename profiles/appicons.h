#pragma once
// Which application an entry or a running process stands for, as pictures and identities: the icon of an
// application found by its bundle identifier or creator code (never by its name), and the identity of an
// application file as the desktop names its windows.
#include "framework/picture.h"
#include "platform/appidentity.h"
#include <QString>

namespace AppIcons {
// A 16 x 16 picture: this program's own for the creator "KalT", else the desktop file's icon for the
// bundle identifier, else the generic application icon. Never nullptr.
Picture iconFor(const QString& creator, const QString& bundleId);
// The identity of an application file. A program that runs with a window right now is named as that
// window is, so the rate added from the file prices the time booked for the window.
AppIdentity identityOfFile(const QString& path);
} // namespace AppIcons
