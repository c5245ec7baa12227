#pragma once
// Accessibility over X11 and the window manager's EWMH hints, as a plain C++ interface: the desktop, its
// applications (processes with client windows) and their windows, with the attributes, actions and
// keyboard input that the program's accessibility layer asks for. Answers come from the shared front-window
// cache where it has them (so a window's title is the sampler's title) and otherwise from the server.
// There are no elements below the window level. Use on the GUI thread only.
#include "platform/sys/axelement.h"
#include "platform/sys/axerror.h"
#include "platform/sys/axvalue.h"
#include "platform/sys/x11frontwindow.h"
#include <QRect>
#include <QStringList>
#include <memory>

class X11Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11Connection> connection = X11Connection::shared());

    // Access works: an X display is open and its window manager names the active window.
    bool apiEnabled();

    AXError attributeNames(const AXElement& element, QStringList* names);
    AXError attributeValue(const AXElement& element, const QString& attribute, AXValue* value);
    AXError attributeValueCount(const AXElement& element, const QString& attribute, qint64* count);
    AXError isAttributeSettable(const AXElement& element, const QString& attribute, bool* settable);
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXValue& value);
    AXError actionNames(const AXElement& element, QStringList* names);
    AXError actionDescription(const AXElement& element, const QString& action, QString* description);
    AXError performAction(const AXElement& element, const QString& action);
    AXError processId(const AXElement& element, qint64* pid);
    // The top-most client window under the point (screen coordinates), among the element's windows.
    AXError elementAtPosition(const AXElement& element, float x, float y, AXElement* found);
    // Presses (keyDown) or releases the key that types the character, into the focused window. The other
    // system's virtual key codes mean nothing here and are ignored.
    AXError postKeyboardEvent(const AXElement& element, quint16 keyChar, quint16 virtualKey, bool keyDown);

    // Client windows front to back (_NET_CLIENT_LIST_STACKING reversed); empty when none or no display.
    QList<xcb_window_t> windowsFrontToBack();
    // The process of a window (0 when it names none); false when the window is gone.
    bool windowPid(xcb_window_t window, qint64* pid);
    // A window's frame-less rectangle in screen coordinates; false when the window is gone.
    bool windowGeometry(xcb_window_t window, QRect* rect);
    // _NET_WM_STATE lists _NET_WM_STATE_HIDDEN; false when gone.
    bool windowHidden(xcb_window_t window, bool* hidden);
    // The window's title as the sampler reads it.
    QString windowTitle(xcb_window_t window, bool* gone);
    // The application's windows front to back.
    QList<xcb_window_t> windowsOf(const AXElement& application);
    // The application's active window, else its top-most; XCB_WINDOW_NONE when it has none.
    xcb_window_t mainWindowOf(const AXElement& application);
    xcb_window_t mainWindowOf(const AXElement& application, const X11Application& front);
    xcb_window_t activeWindow();

    X11FrontWindow& frontWindow() { return *front_; }

private:
    AXError check(const AXElement& element);
    AXError applicationValue(const AXElement& element, const QString& attribute, AXValue* value);
    AXError windowValue(const AXElement& element, const QString& attribute, AXValue* value);
    AXElement applicationElementOf(xcb_window_t window, qint64 pid) const;
    AXError activate(xcb_window_t window);
    AXError sendRootMessage(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]);

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<X11FrontWindow> front_;
};
