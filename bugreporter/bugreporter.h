#pragma once
// The error reporter's hooks. Until the reporter window exists, an unhandled exception is logged, shown in
// a message box and ends the program with exit code 1.
#include <QString>
#include <exception>

namespace BugReporter {
// Reserves the emergency memory block and installs the fault-signal handlers.
void init();
bool UnhandledException(const std::exception& e, const QString& context);
} // namespace BugReporter
