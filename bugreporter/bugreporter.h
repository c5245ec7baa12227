#pragma once
// The error reporter's hooks: a fault signal or an exception that nothing caught hands the process over to
// a fresh image of the program, which shows the report window (reporter mode) and ends with exit code 1.
#include <QString>
#include <exception>

class PluginHost;

namespace BugReporter {
// Binds the signal plug-in's members the hooks use; once at start-up, after the plug-ins are loaded. Without
// the library it says so once in the system log and fault signals are not hooked.
void bind();
// Reserves the emergency memory block, hooks the fault signals and std::terminate.
void init();
// Records the exception and replaces the process by the reporter; does not return.
bool UnhandledException(const std::exception& e, const QString& context);
// The exception hand-off for std::terminate: the exception in flight, if any, is recorded.
[[noreturn]] void terminateHandler();

// Declares MyWinExceptionQVX, the program's subclass of the plug-in class WinExceptionQVX. Run at start-up;
// no object of it is ever made.
void declareWinExceptionSubclass(PluginHost& host);

// The sender's data every new report window starts with, and extra text at the end of a report's details.
// The setters replace the values; nothing in the program calls them, so all stay empty and writable.
QString CompanyName();
bool CompanyNameReadOnly();
QString EmailAddress();
bool EmailAddressReadonly();
QString CustomData();
void SetCompanyName(const QString& name, bool readOnly);
void SetEmailAddress(const QString& address, bool readOnly);
void SetCustomData(const QString& data);

// At start: the newest crash record that no report showed (its reporter was cancelled or never ran) is
// shown once as a report of a recent crash, then deleted; the program goes on afterwards.
void CheckForCrashes(const QString& context);

// Reporter mode: argv is "<program> --crash-report <record>". True when the arguments ask for it.
bool isReporterMode(int argc, char** argv);
// The record named on the command line when the reporter may read (and later delete) it: a regular file,
// no link, directly inside the crash folder; else "". Otherwise any file named there would be read.
QString acceptedRecord(const QString& argument);
// Runs the reporter for the record and returns the exit code (always 1: the program it reports ended).
int runReporter(int argc, char** argv);
} // namespace BugReporter
