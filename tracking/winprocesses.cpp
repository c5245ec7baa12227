#include "tracking/winprocesses.h"

void WinProcesses::InitWindowsProcessFunctions() {}

qint32 WinProcesses::GetForegroundProcessID()
{
    return 0;
}

qint32 WinProcesses::GetCurrentProcessID()
{
    return 0;
}

bool WinProcesses::IsKalupterInForeGround()
{
    return GetForegroundProcessID() == GetCurrentProcessID();
}

void WindowsAppNames::init() {}

QString WindowsAppNames::GetAppName(const QString& name)
{
    return name;
}
