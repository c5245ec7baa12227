#pragma once
// Many lines for the system log at once, each its own log line, for a job that writes one line per item:
// to the syslog(3) socket in one system call per batch, or line by line to any other log a test installed.
#include "platform/systemlog.h"
#include <QStringList>

namespace SystemLogBatch {
void write(SystemLog::Level level, const QStringList& lines);
// The same for the syslog socket given (a test's own); without a socket the lines are dropped as syslog(3)
// drops them, at the cost of one failed connect.
void sendToSocket(const QString& socketPath, SystemLog::Level level, const QStringList& lines);
} // namespace SystemLogBatch

// The priority syslog(3) gets for a level.
int syslogPriority(SystemLog::Level level);
