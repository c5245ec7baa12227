#include "tracking/winprocesses.h"

void WinProcesses::InitWindowsProcessFunctions() {}
void WindowsAppNames::init() {}
