#pragma once
#include <QString>

namespace UserInfo {
// The login name of the user running the program (from the password database, else $USER).
QString userName();
} // namespace UserInfo
