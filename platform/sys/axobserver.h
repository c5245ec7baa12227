#pragma once
// Notifications about one process's windows, from the events of the shared X connection: focused and main
// window changed, application activated and deactivated, window created, element destroyed, moved, resized,
// miniaturized and deminiaturized, title changed. Each arrives once per change, from the event loop of the
// GUI thread, never inside a call into the backend. Deliveries that were queued when the observer went away
// are dropped: they name the observer by its id, not by its address.
#include "platform/sys/axelement.h"
#include "platform/sys/axerror.h"
#include "platform/sys/x11accessibility.h"
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>

class AXObserver {
public:
    // registered: the element of the registration the notification belongs to (the window itself, or its
    // application).
    using Callback = std::function<void(const AXElement& element, const QString& notification,
                                        const AXElement& registered)>;

    AXObserver(X11Accessibility& backend, Callback callback);
    ~AXObserver();
    AXObserver(const AXObserver&) = delete;
    AXObserver& operator=(const AXObserver&) = delete;

    // Starts observing the process; a second call forgets the first process and its registrations.
    AXError create(qint64 pid);
    AXError addNotification(const AXElement& element, const QString& notification);
    AXError removeNotification(const AXElement& element, const QString& notification);

    quint64 id() const { return id_; }
    qint64 pid() const { return pid_; }
    // The notification names this backend can deliver.
    static const QStringList& supportedNotifications();

private:
    struct WindowState {
        QRect rect;
        QString title;
        bool hidden = false;
    };
    struct Registration {
        AXElement element;
        QString notification;
    };

    void stop();
    void handleEvent(const xcb_generic_event_t* event);
    void track(xcb_window_t window);
    void readState(xcb_window_t window, WindowState* state);
    void clientListChanged();
    void activeWindowChanged();
    void windowGone(xcb_window_t window);
    // Queues the notification for every registration it matches.
    void notify(const QString& notification, xcb_window_t window, bool applicationEvent);
    xcb_window_t readActiveWindow();

    X11Accessibility& backend_;
    Callback callback_;
    quint64 id_;
    qint64 pid_ = 0;
    QHash<xcb_window_t, WindowState> windows_;
    QSet<xcb_window_t> others_; // client windows of other processes, read once
    xcb_window_t focused_ = XCB_WINDOW_NONE;
    bool frontmost_ = false;
    QList<Registration> registrations_;
};
