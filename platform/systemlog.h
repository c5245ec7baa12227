#pragma once
// Diagnostics for the system log (syslog(3) under the identity "kalupter"). Tests install a recording log.
#include <QString>
#include <memory>

class SystemLog {
public:
    enum class Level { Debug, Info, Notice, Warning, Error };
    virtual ~SystemLog() = default;
    virtual void writeLine(Level level, const QString& text) = 0;

    static void write(const QString& text, Level level = Level::Notice) { instance().writeLine(level, text); }
    static SystemLog& instance();
    // nullptr restores the syslog(3) implementation.
    static void install(std::unique_ptr<SystemLog> log);
};

class SyslogSystemLog : public SystemLog {
public:
    SyslogSystemLog();
    void writeLine(Level level, const QString& text) override;
};
