#pragma once
// Time since the user's last input. On X11: the screensaver extension's ms_since_user_input.
#include <QtGlobal>
#include <memory>

class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;
    // Milliseconds since the last input; -1 when the system cannot tell.
    virtual qint64 idleMilliseconds() = 0;

    static IdleTimeSource& instance();
    // nullptr restores the X11 source.
    static void install(std::unique_ptr<IdleTimeSource> source);
};
