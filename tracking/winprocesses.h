#pragma once
// Start-up steps that only another platform needs; they do nothing here.
namespace WinProcesses {
void InitWindowsProcessFunctions();
}
namespace WindowsAppNames {
void init();
}
