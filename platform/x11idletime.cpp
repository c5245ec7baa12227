#include "platform/x11idletime.h"
#include <cstdlib>
#include <xcb/screensaver.h>

X11IdleTimeSource::X11IdleTimeSource(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection))
{
}

qint64 X11IdleTimeSource::idleMilliseconds()
{
    xcb_connection_t* c = connection_->get();
    if (!c)
        return -1;
    if (!connection_->hasScreenSaverExtension()) {
        connection_->logOnce(
            QStringLiteral("no-screensaver"),
            QStringLiteral("The X server has no screen saver extension; idle time is unknown "
                           "and no break begins by itself"));
        return -1;
    }
    xcb_generic_error_t* error = nullptr;
    xcb_screensaver_query_info_reply_t* reply =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_->root()), &error);
    std::free(error);
    if (!reply) {
        connection_->checkBroken();
        return -1;
    }
    const qint64 idle = reply->ms_since_user_input;
    std::free(reply);
    return idle;
}
