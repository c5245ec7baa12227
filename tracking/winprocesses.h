#pragma once
// Process and application-name services that only another platform fills in; here they are inert, so the
// code that calls them runs unchanged.
#include <QString>
#include <QtGlobal>

namespace WinProcesses {
// A start-up step; nothing to prepare here.
void InitWindowsProcessFunctions();
// Both are 0 here, so the program always counts as the one in front.
qint32 GetForegroundProcessID();
qint32 GetCurrentProcessID();
bool IsKalupterInForeGround();
} // namespace WinProcesses

namespace WindowsAppNames {
// A start-up step; nothing to read here.
void init();
// The name as the user should see it; here it is the name as given.
QString GetAppName(const QString& name);
} // namespace WindowsAppNames
