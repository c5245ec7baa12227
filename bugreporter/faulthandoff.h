#pragma once
// The fault hand-off: everything a fault-signal handler needs is prepared here in advance, so that the
// handler itself only writes a crash record with plain system calls and replaces the process by a fresh
// image of the program that shows the report.
#include <QString>
#include <QStringList>
#include <csignal>

namespace FaultHandoff {
// Every signal whose default action ends the process with a core dump: each one opens the report, with the
// running time slice booked. SIGQUIT is left out: a terminal sends it for Ctrl+\, a request to quit, which
// the program takes like SIGTERM.
inline constexpr int kFaultSignals[] = {SIGILL,  SIGTRAP, SIGABRT, SIGFPE, SIGBUS,
                                        SIGSEGV, SIGSYS,  SIGXCPU, SIGXFSZ};
// Where crash records live: $XDG_DATA_HOME/kalupter/crash, created 0700; empty when there is no home.
QString crashFolder();

// Prepares the hand-off (the record, the alternate signal stack, the unwinder); the fault signals reach it
// through the signal plug-in (handOffSignal). execTarget is the
// program that is started with "--crash-report <record>". The newest 10 records of the folder are kept.
// False when the crash folder cannot be made.
bool init(const QString& execTarget = QStringLiteral("/proc/self/exe"));

// Takes the one hand-off of the process for the calling thread. False when it is already taken (by this
// or another thread). A fault on the owning thread from now on ends the process by its signal.
bool claim();

// Writes an exception record and starts the report; when the new image cannot start, the process ends
// with exit code 1. Returns only before init. The caller must have claimed the hand-off.
void handOffException(const QString& type, const QString& message, int errorNumber, const QString& context);

// From a signal handler: writes a signal record (code and address unknown) and starts the report. Returns
// only before init. Async-signal-safe.
void handOffSignal(int signal);

// The record path of this process's hand-off ("" before init).
QString recordPath();
} // namespace FaultHandoff
