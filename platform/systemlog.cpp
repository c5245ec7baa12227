#include "platform/systemlog.h"
#include "platform/systemlogbatch.h"
#include <syslog.h>

namespace {
std::unique_ptr<SystemLog>& slot()
{
    static std::unique_ptr<SystemLog> log = std::make_unique<SyslogSystemLog>();
    return log;
}
} // namespace

int syslogPriority(SystemLog::Level level)
{
    using Level = SystemLog::Level;
    int priority = LOG_NOTICE;
    switch (level) {
    case Level::Debug:
        priority = LOG_DEBUG;
        break;
    case Level::Info:
        priority = LOG_INFO;
        break;
    case Level::Notice:
        priority = LOG_NOTICE;
        break;
    case Level::Warning:
        priority = LOG_WARNING;
        break;
    case Level::Error:
        priority = LOG_ERR;
        break;
    }
    return priority;
}

SyslogSystemLog::SyslogSystemLog()
{
    openlog("kalupter", LOG_PID, LOG_USER);
}

void SyslogSystemLog::writeLine(Level level, const QString& text)
{
    // The text is data, never a format string.
    syslog(syslogPriority(level), "%s", text.toUtf8().constData());
}

SystemLog& SystemLog::instance()
{
    return *slot();
}

void SystemLog::install(std::unique_ptr<SystemLog> log)
{
    slot() = log ? std::move(log) : std::make_unique<SyslogSystemLog>();
}
