#pragma once
// Idle time on X11: the screen saver extension's ms_since_user_input, asked on the program's own
// persistent connection (the one the front-process source uses).
#include "platform/idletime.h"
#include "platform/x11connection.h"

class X11IdleTimeSource : public IdleTimeSource {
public:
    explicit X11IdleTimeSource(std::shared_ptr<X11Connection> connection = X11Connection::shared());
    qint64 idleMilliseconds() override;

private:
    std::shared_ptr<X11Connection> connection_;
};
