/*
 * Answers accessibility-style queries about applications and windows from X11 properties, and
 * carries out changes by sending messages to the window manager or fake key events to the server.
 * An element is a plain value holding a kind, a process id and a window, so its target may vanish
 * between calls. Queries on an element therefore start with check(), then test the attribute or
 * action against what the kind supports, and then read the server. The front window comes from a
 * shared sampler, while other windows are read on demand. Outputs are mostly reset before the
 * first check, so a failed call leaves them empty.
 */
#include "platform/sys/x11accessibility.h"
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {
using Kind = AXElement::Kind;

const QString kRole = QStringLiteral("AXRole");
const QString kSubrole = QStringLiteral("AXSubrole");
const QString kTitle = QStringLiteral("AXTitle");
const QString kFocusedApplication = QStringLiteral("AXFocusedApplication");
const QString kFocusedUIElement = QStringLiteral("AXFocusedUIElement");
const QString kWindows = QStringLiteral("AXWindows");
const QString kFocusedWindow = QStringLiteral("AXFocusedWindow");
const QString kMainWindow = QStringLiteral("AXMainWindow");
const QString kFrontmost = QStringLiteral("AXFrontmost");
const QString kHidden = QStringLiteral("AXHidden");
const QString kPosition = QStringLiteral("AXPosition");
const QString kSize = QStringLiteral("AXSize");
const QString kMinimized = QStringLiteral("AXMinimized");
const QString kMain = QStringLiteral("AXMain");
const QString kFocused = QStringLiteral("AXFocused");
const QString kParent = QStringLiteral("AXParent");
const QString kChildren = QStringLiteral("AXChildren");
const QString kRaise = QStringLiteral("AXRaise");

// These lists are both the answer of attributeNames() and the gate in attributeValue(). A name
// added here needs its own branch too: without one, applicationValue() would answer with the main
// window, and windowValue() would report success with an empty value.
const QStringList& namesOf(Kind kind)
{
    static const QStringList systemWide = {kRole, kFocusedApplication, kFocusedUIElement};
    static const QStringList application = {kRole,       kTitle,     kWindows, kFocusedWindow,
                                            kMainWindow, kFrontmost, kHidden,  kChildren};
    static const QStringList window = {kRole,      kSubrole, kTitle,   kPosition, kSize,
                                       kMinimized, kMain,    kFocused, kParent,   kChildren};
    switch (kind) {
    case Kind::SystemWide:
        return systemWide;
    case Kind::Application:
        return application;
    case Kind::Window:
        break;
    }
    return window;
}

// The key symbol that types a character: Latin-1 characters are their own symbol, a few control characters
// have keys of their own, everything else is a Unicode symbol.
xcb_keysym_t keysymOf(quint16 character)
{
    switch (character) {
    case '\r':
    case '\n':
        return 0xff0d; // Return
    case '\t':
        return 0xff09;
    case '\b':
        return 0xff08;
    case 0x1b:
        return 0xff1b;
    default:
        break;
    }
    if ((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff))
        return character;
    // Other characters get the Unicode flag added to their code, so U+20AC becomes 0x010020ac.
    return 0x01000000 | character;
}

constexpr xcb_keysym_t shiftKeysym = 0xffe1; // Shift_L
// _NET_MOVERESIZE_WINDOW: static gravity (the coordinates are the client window's own, not its frame's),
// which of x, y, width and height are given, and a request from a pager-like program.
constexpr uint32_t staticGravity = 10;
// The flags are combined with the gravity in the first data word: a move sends 0x230a (0x2000 for
// the pager, 0x300 for x and y, 10 for gravity) and a resize sends 0x2c0a. Fields whose flag is
// absent are ignored by the window manager.
constexpr uint32_t moveFlags = (1u << 8) | (1u << 9);
constexpr uint32_t sizeFlags = (1u << 10) | (1u << 11);
constexpr uint32_t fromPager = 2u << 12;
constexpr uint32_t iconicState = 3;
} // namespace

// The sampler is looked up through the member, because the parameter has been moved from by then.
// This needs connection_ to be declared before front_.
X11Accessibility::X11Accessibility(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)), front_(X11FrontWindow::of(connection_))
{
}

bool X11Accessibility::apiEnabled()
{
    return front_->titlesReadable(false);
}

// The common gate of the element calls. It tests the permission first, so a disabled API is
// reported even for an element that is also stale.
AXError X11Accessibility::check(const AXElement& element)
{
    if (!front_->titlesReadableAsLastSeen())
        return AXError::APIDisabled;
    // Signal 0 delivers nothing and just tests whether the process exists. ESRCH alone means it is
    // gone; a process of another user fails with EPERM and still counts as alive.
    if (element.kind == Kind::Application && element.pid > 0 && ::kill(pid_t(element.pid), 0) != 0 &&
        errno == ESRCH)
        return AXError::InvalidUIElement;
    // A window that names no process is still usable, so an element is refused just when it has
    // neither a process id nor a window.
    if (element.kind != Kind::SystemWide && element.pid <= 0 && element.window == XCB_WINDOW_NONE)
        return AXError::InvalidUIElement;
    return AXError::Success;
}

xcb_window_t X11Accessibility::activeWindow()
{
    return front_->current().window;
}

QList<xcb_window_t> X11Accessibility::windowsFrontToBack()
{
    xcb_connection_t* c = connection_->get();
    if (!c)
        return {};
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, connection_->root(), connection_->atom(X11Connection::NetClientListStacking),
                              XCB_ATOM_WINDOW, 4096));
    // The window manager lists its windows from bottom to top, so A, B, C becomes C, B, A. Callers
    // depend on this order: the first match is the top-most window.
    QList<xcb_window_t> windows = X11Properties::words(reply.get(), XCB_ATOM_WINDOW);
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// Returns false when the window's facts can't be read, and then leaves *pid as it was.
bool X11Accessibility::windowPid(xcb_window_t window, qint64* pid)
{
    X11WindowFacts facts;
    if (!X11FrontWindow::readFacts(*connection_, window, &facts))
        return false;
    *pid = facts.pid;
    return true;
}

bool X11Accessibility::windowGeometry(xcb_window_t window, QRect* rect)
{
    xcb_connection_t* c = connection_->get();
    if (!c)
        return false;
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    const auto geometryCookie = xcb_get_geometry(c, window);
    // The geometry reply gives x and y relative to the parent, which is often the window manager's
    // frame. Translating the window's own 0,0 to the root yields its position on the screen; just
    // width and height are taken from the geometry.
    const auto translateCookie = xcb_translate_coordinates(c, window, connection_->root(), 0, 0);
    xcb_generic_error_t* error = nullptr;
    X11Properties::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, geometryCookie, &error));
    // An error from xcb is allocated memory that the caller must free; freeing null is harmless.
    // The pointer is then reset for the second reply.
    std::free(error);
    error = nullptr;
    X11Properties::Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, translateCookie, &error));
    std::free(error);
    if (!geometry || !origin) {
        // A missing reply can mean a vanished window or a lost connection, so the connection is
        // checked before failing.
        connection_->checkBroken();
        return false;
    }
    *rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    return true;
}

bool X11Accessibility::windowHidden(xcb_window_t window, bool* hidden)
{
    xcb_connection_t* c = connection_->get();
    if (!c)
        return false;
    const auto reply = X11Properties::reply(
        c, X11Properties::ask(c, window, connection_->atom(X11Connection::NetWmState), XCB_ATOM_ATOM, 64));
    // No reply is a failure, which is different from a window whose state lacks the hidden atom:
    // that one succeeds with false.
    if (!reply) {
        connection_->checkBroken();
        return false;
    }
    *hidden = X11Properties::words(reply.get(), XCB_ATOM_ATOM)
                  .contains(connection_->atom(X11Connection::NetWmStateHidden));
    return true;
}

QString X11Accessibility::windowTitle(xcb_window_t window, bool* gone)
{
    // The front window's title is the sampler's own, so both always agree.
    QString title;
    if (front_->frontTitle(window, &title)) {
        *gone = false;
        return title;
    }
    return X11Properties::title(*connection_, window, gone);
}

// The window goes along with the process id, because it is what identifies the application when
// the id is unknown.
AXElement X11Accessibility::applicationElementOf(xcb_window_t window, qint64 pid) const
{
    return AXElement::application(pid, window);
}

QList<xcb_window_t> X11Accessibility::windowsOf(const AXElement& application)
{
    // Without a process id, windows can't be grouped, so the application consists of the one
    // window it was made from. That window is then also its main window.
    if (application.pid <= 0)
        return application.window != XCB_WINDOW_NONE ? QList<xcb_window_t>{application.window}
                                                     : QList<xcb_window_t>{};
    QList<xcb_window_t> windows;
    // Each window costs a read of its facts. A window that closes during the loop is skipped, and
    // the front-to-back order is kept.
    for (const xcb_window_t window : windowsFrontToBack()) {
        qint64 pid = 0;
        if (windowPid(window, &pid) && pid == application.pid)
            windows.append(window);
    }
    return windows;
}

// Takes a fresh sample of the front window. A caller that already holds one passes it to the other
// overload, so that its whole answer rests on the same moment.
xcb_window_t X11Accessibility::mainWindowOf(const AXElement& application)
{
    return mainWindowOf(application, front_->current());
}

xcb_window_t X11Accessibility::mainWindowOf(const AXElement& application, const X11Application& front)
{
    // The active window wins over the stacking order. If an application's windows are stacked C, A
    // and A is active, the answer is A; if another application is active, it is C.
    if (front.window != XCB_WINDOW_NONE &&
        (application.pid > 0 ? front.pid == application.pid : front.window == application.window))
        return front.window;
    const QList<xcb_window_t> windows = windowsOf(application);
    return windows.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : windows.first();
}

AXError X11Accessibility::attributeNames(const AXElement& element, QStringList* names)
{
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    *names = namesOf(element.kind);
    return AXError::Success;
}

AXError X11Accessibility::attributeValue(const AXElement& element, const QString& attribute, AXValue* value)
{
    *value = {};
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    // Names outside the kind's list stop here, which lets the code below treat its last branch as
    // the one name that is left.
    if (!namesOf(element.kind).contains(attribute))
        return AXError::AttributeUnsupported;
    switch (element.kind) {
    case Kind::SystemWide: {
        if (attribute == kRole) {
            *value = QStringLiteral("AXSystemWide");
            return AXError::Success;
        }
        // One sample supplies both the process id and the window, so the two belong together. The
        // focused element is the window itself, as nothing inside a window is modelled.
        const X11Application front = front_->current();
        if (front.window == XCB_WINDOW_NONE)
            return AXError::NoValue;
        if (attribute == kFocusedApplication)
            *value = applicationElementOf(front.window, front.pid);
        else
            *value = AXElement::windowOf(front.pid, front.window);
        return AXError::Success;
    }
    case Kind::Application:
        return applicationValue(element, attribute, value);
    case Kind::Window:
        break;
    }
    return windowValue(element, attribute, value);
}

AXError X11Accessibility::applicationValue(const AXElement& element, const QString& attribute, AXValue* value)
{
    if (attribute == kRole) {
        *value = QStringLiteral("AXApplication");
        return AXError::Success;
    }
    // Children and windows are the same list, front to back. An application without windows gives
    // an empty list and success, not NoValue.
    if (attribute == kChildren || attribute == kWindows) {
        QList<AXElement> windows;
        for (const xcb_window_t window : windowsOf(element))
            windows.append(AXElement::windowOf(element.pid, window));
        *value = windows;
        return AXError::Success;
    }
    // Sampled once and used for all the attributes below. As in mainWindowOf(), the process id
    // decides if known, otherwise the window does.
    const X11Application front = front_->current();
    const bool frontmost = front.window != XCB_WINDOW_NONE &&
                           (element.pid > 0 ? front.pid == element.pid : front.window == element.window);
    if (attribute == kFrontmost) {
        *value = frontmost;
        return AXError::Success;
    }
    if (attribute == kTitle) {
        // The name the sampler gives the application.
        X11Application app = front;
        if (!frontmost) {
            // An application in the background is named after its top-most window; if it has none,
            // or that window closes before it is read, there is no title.
            const xcb_window_t top = mainWindowOf(element, front);
            X11WindowFacts facts;
            if (top == XCB_WINDOW_NONE || !X11FrontWindow::readFacts(*connection_, top, &facts))
                return AXError::NoValue;
            app = X11FrontWindow::identify(facts);
        }
        if (app.name.isEmpty())
            return AXError::NoValue;
        *value = app.name;
        return AXError::Success;
    }
    if (attribute == kHidden) {
        const QList<xcb_window_t> windows = windowsOf(element);
        // An application is hidden when it has windows and each of them is hidden; with no windows
        // it is not. A failed read counts as visible, and after the first visible window the &&
        // skips the remaining server reads.
        bool all = !windows.isEmpty();
        for (const xcb_window_t window : windows) {
            bool hidden = false;
            all = all && windowHidden(window, &hidden) && hidden;
        }
        *value = all;
        return AXError::Success;
    }
    // The focused and the main window: the active window when it is the application's, else its top-most.
    const xcb_window_t main = mainWindowOf(element, front);
    if (main == XCB_WINDOW_NONE)
        return AXError::NoValue;
    *value = AXElement::windowOf(element.pid, main);
    return AXError::Success;
}

AXError X11Accessibility::windowValue(const AXElement& element, const QString& attribute, AXValue* value)
{
    const xcb_window_t window = element.window;
    if (attribute == kTitle) {
        // The hot path of the title reader: the front window's title comes from the cache without a round
        // trip; any other window's read fails when the window is gone.
        bool gone = false;
        const QString title = windowTitle(window, &gone);
        if (gone)
            return AXError::InvalidUIElement;
        *value = title;
        return AXError::Success;
    }
    // Also serves as the test that the window still exists, so even attributes with a fixed
    // answer, such as the role, fail for a window that is gone. The title returns earlier to avoid
    // these round trips.
    QRect rect;
    if (!windowGeometry(window, &rect))
        return AXError::InvalidUIElement;
    if (attribute == kRole) {
        *value = QStringLiteral("AXWindow");
    } else if (attribute == kChildren) {
        *value = QList<AXElement>{};
    } else if (attribute == kPosition) {
        *value = QPointF(rect.topLeft());
    } else if (attribute == kSize) {
        *value = QSizeF(rect.size());
    } else if (attribute == kMinimized) {
        bool hidden = false;
        if (!windowHidden(window, &hidden))
            return AXError::InvalidUIElement;
        *value = hidden;
    } else if (attribute == kFocused) {
        *value = activeWindow() == window;
    } else if (attribute == kMain) {
        *value = mainWindowOf(AXElement::application(element.pid, window)) == window;
    } else if (attribute == kParent) {
        *value = AXElement::application(element.pid, window);
    } else if (attribute == kSubrole) {
        xcb_connection_t* c = connection_->get();
        if (!c)
            return AXError::CannotComplete;
        const auto reply = X11Properties::reply(
            c, X11Properties::ask(c, window, connection_->atom(X11Connection::NetWmWindowType), XCB_ATOM_ATOM,
                                  16));
        if (!reply)
            return AXError::InvalidUIElement;
        const QList<uint32_t> types = X11Properties::words(reply.get(), XCB_ATOM_ATOM);
        // The first type the window names that we know decides; a window without a type is a normal one.
        const QList<std::pair<X11Connection::Atom, const char*>> subroles = {
            {X11Connection::NetWmWindowTypeNormal, "AXStandardWindow"},
            {X11Connection::NetWmWindowTypeDialog, "AXDialog"},
            {X11Connection::NetWmWindowTypeUtility, "AXFloatingWindow"},
            {X11Connection::NetWmWindowTypeToolbar, "AXFloatingWindow"},
            {X11Connection::NetWmWindowTypeMenu, "AXFloatingWindow"},
            {X11Connection::NetWmWindowTypeSplash, "AXSystemFloatingWindow"},
            {X11Connection::NetWmWindowTypeNotification, "AXSystemFloatingWindow"},
        };
        // This default stays if no listed type is known: no types at all give AXStandardWindow,
        // unknown ones give AXUnknown.
        QString subrole = types.isEmpty() ? QStringLiteral("AXStandardWindow") : QStringLiteral("AXUnknown");
        // The window's own order counts, not that of the table. An unknown type followed by the
        // dialog type gives AXDialog, since unknown types are passed over.
        for (const uint32_t type : types) {
            const auto it = std::find_if(subroles.begin(), subroles.end(), [&](const auto& entry) {
                return connection_->atom(entry.first) == type;
            });
            if (it != subroles.end()) {
                subrole = QString::fromLatin1(it->second);
                break;
            }
        }
        *value = subrole;
    }
    return AXError::Success;
}

AXError X11Accessibility::attributeValueCount(const AXElement& element, const QString& attribute,
                                              qint64* count)
{
    *count = 0;
    AXValue value;
    // The whole value is fetched to count it, so this costs as much as reading it and fails in the
    // same ways. A list counts its entries, so a window's children give 0; any other value counts
    // as 1.
    const AXError status = attributeValue(element, attribute, &value);
    if (status != AXError::Success)
        return status;
    *count = value.holds<QList<AXElement>>() ? value.get<QList<AXElement>>().size() : 1;
    return AXError::Success;
}

AXError X11Accessibility::isAttributeSettable(const AXElement& element, const QString& attribute,
                                              bool* settable)
{
    *settable = false;
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    // An unknown name is an error, while a known but read-only one, such as AXFocused, succeeds
    // with false.
    if (!namesOf(element.kind).contains(attribute))
        return AXError::AttributeUnsupported;
    *settable = element.kind == Kind::Window && (attribute == kPosition || attribute == kSize ||
                                                 attribute == kMinimized || attribute == kMain);
    return AXError::Success;
}

// Sends a request to the window manager. Success means that it was handed to the connection, not
// that the window manager acted on it or that the window exists.
AXError X11Accessibility::sendRootMessage(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_connection_t* c = connection_->get();
    if (!c)
        return AXError::CannotComplete;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // The message names the window it concerns but is sent to the root, where the window manager
    // listens through the substructure masks below.
    message.window = window;
    message.type = type;
    std::copy(std::begin(data), std::end(data), message.data.data32);
    xcb_send_event(c, 0, connection_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, and no reply is awaited here that would push this one out.
    xcb_flush(c);
    return AXError::Success;
}

// The 2 marks the request as coming from a pager, like fromPager does for moves; window managers
// may hold back activation asked for by ordinary programs.
AXError X11Accessibility::activate(xcb_window_t window)
{
    return sendRootMessage(window, connection_->atom(X11Connection::NetActiveWindow),
                           {2, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
}

AXError X11Accessibility::setAttributeValue(const AXElement& element, const QString& attribute,
                                            const AXValue& value)
{
    bool settable = false;
    const AXError status = isAttributeSettable(element, attribute, &settable);
    if (status != AXError::Success)
        return status;
    if (!settable)
        return AXError::AttributeUnsupported;
    // The rectangle itself is not needed. The messages below report nothing about a missing
    // window, so this read is what finds one that is gone.
    QRect rect;
    if (!windowGeometry(element.window, &rect))
        return AXError::InvalidUIElement;
    const xcb_atom_t moveResize = connection_->atom(X11Connection::NetMoveResizeWindow);
    if (attribute == kPosition) {
        if (!value.holds<QPointF>())
            return AXError::IllegalArgument;
        // Rounded to whole pixels. Coordinates may be negative, and the cast keeps their bits: -5
        // is sent as 0xfffffffb, which the receiver reads as signed again.
        const QPoint p = value.get<QPointF>().toPoint();
        return sendRootMessage(
            element.window, moveResize,
            {staticGravity | moveFlags | fromPager, uint32_t(p.x()), uint32_t(p.y()), 0, 0});
    }
    if (attribute == kSize) {
        if (!value.holds<QSizeF>())
            return AXError::IllegalArgument;
        const QSize s = value.get<QSizeF>().toSize();
        // Tested after rounding, so a width of 0.4 becomes 0 and is refused.
        if (s.width() <= 0 || s.height() <= 0)
            return AXError::IllegalArgument;
        return sendRootMessage(
            element.window, moveResize,
            {staticGravity | sizeFlags | fromPager, 0, 0, uint32_t(s.width()), uint32_t(s.height())});
    }
    // The two settable attributes left, minimized and main, both take a bool.
    if (!value.holds<bool>())
        return AXError::IllegalArgument;
    const bool on = value.get<bool>();
    if (attribute == kMinimized) {
        if (on)
            return sendRootMessage(element.window, connection_->atom(X11Connection::WmChangeState),
                                   {iconicState, 0, 0, 0, 0});
        return activate(element.window); // a minimized window comes back by being activated
    }
    // Main: there is no main window apart from the focused one here; making a window main activates it.
    return on ? activate(element.window) : AXError::Success;
}

AXError X11Accessibility::actionNames(const AXElement& element, QStringList* names)
{
    names->clear();
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    // Windows alone have an action; for the other kinds the list stays empty and the call still
    // succeeds.
    if (element.kind == Kind::Window)
        *names = {kRaise};
    return AXError::Success;
}

AXError X11Accessibility::actionDescription(const AXElement& element, const QString& action,
                                            QString* description)
{
    description->clear();
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    if (element.kind != Kind::Window || action != kRaise)
        return AXError::ActionUnsupported;
    *description = QStringLiteral("raise");
    return AXError::Success;
}

AXError X11Accessibility::performAction(const AXElement& element, const QString& action)
{
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    if (element.kind != Kind::Window || action != kRaise)
        return AXError::ActionUnsupported;
    // Looks whether the window is still there, since activate() would report success for a missing
    // one.
    QRect rect;
    if (!windowGeometry(element.window, &rect))
        return AXError::InvalidUIElement;
    return activate(element.window);
}

AXError X11Accessibility::processId(const AXElement& element, qint64* pid)
{
    *pid = 0;
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    // The system-wide element belongs to no process. For the other kinds a result of 0 with
    // success is possible: the window is known but its process is not.
    if (element.kind == Kind::SystemWide)
        return AXError::IllegalArgument;
    *pid = element.pid;
    return AXError::Success;
}

AXError X11Accessibility::elementAtPosition(const AXElement& element, float x, float y, AXElement* found)
{
    *found = {};
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    // The element limits the search to all windows, those of one application, or a single one. The
    // lists run front to back, so the first hit below is the window on top.
    QList<xcb_window_t> candidates;
    if (element.kind == Kind::SystemWide)
        candidates = windowsFrontToBack();
    else if (element.kind == Kind::Application)
        candidates = windowsOf(element);
    else
        candidates = {element.window};
    xcb_connection_t* c = connection_->get();
    if (!c)
        return AXError::CannotComplete;
    const QPoint point(qRound(x), qRound(y));
    for (const xcb_window_t window : candidates) {
        // A minimized window is not on screen; openbox unmaps it.
        xcb_generic_error_t* error = nullptr;
        X11Properties::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
        std::free(error);
        QRect rect;
        // The map state is tested first, so geometry is read for viewable windows alone. A
        // rectangle at x 0 with width 100 contains 0 to 99, so a point on the shared edge of two
        // windows belongs to just one.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            !windowGeometry(window, &rect) || !rect.contains(point))
            continue;
        qint64 pid = 0;
        if (!windowPid(window, &pid))
            continue; // gone meanwhile
        *found = AXElement::windowOf(pid, window);
        return AXError::Success;
    }
    return AXError::NoValue;
}

// Types through the XTEST extension, as if on a real keyboard, so the event goes wherever the
// server's input focus is. Press and release are separate calls, and a key pressed here stays down
// until its release is posted.
AXError X11Accessibility::postKeyboardEvent(const AXElement& element, quint16 keyChar, quint16 virtualKey,
                                            bool keyDown)
{
    const AXError status = check(element);
    if (status != AXError::Success)
        return status;
    xcb_connection_t* c = connection_->get();
    if (!c)
        return AXError::CannotComplete;
    // This reply belongs to the connection's cache and must not be freed, unlike the other replies
    // here.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present) {
        connection_->logOnce(QStringLiteral("no-xtest"),
                             QStringLiteral("The X server has no XTEST extension; no key can be typed"));
        return AXError::CannotComplete;
    }
    // The key table is built anew for each event, so a changed keyboard layout takes effect at the
    // next call.
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> symbols(xcb_key_symbols_alloc(c),
                                                                             &xcb_key_symbols_free);
    if (!symbols)
        return AXError::CannotComplete;
    const xcb_keysym_t keysym = keysymOf(keyChar);
    // The result is an allocated list of key codes ending in 0. A null list or a leading 0 means
    // that no key of the current layout types the symbol. The first code is used if there are
    // several.
    X11Properties::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    if (!codes || codes.get()[0] == 0)
        return AXError::IllegalArgument;
    const xcb_keycode_t code = codes.get()[0];
    // The symbol in the second column of the key needs Shift held.
    const bool shifted = xcb_key_symbols_get_keysym(symbols.get(), code, 0) != keysym &&
                         xcb_key_symbols_get_keysym(symbols.get(), code, 1) == keysym;
    // Key codes start at 8, so 0 can stand for no Shift needed. On a US layout "!" is in the
    // second column of the "1" key and needs Shift; "1" itself is in the first and does not.
    xcb_keycode_t shift = 0;
    if (shifted) {
        X11Properties::Reply<xcb_keycode_t> shiftCodes(
            xcb_key_symbols_get_keycode(symbols.get(), shiftKeysym));
        if (!shiftCodes || shiftCodes.get()[0] == 0)
            return AXError::IllegalArgument;
        shift = shiftCodes.get()[0];
    }
    const auto fake = [c](uint8_t type, xcb_keycode_t key) {
        // The checked form ties a server error to its cookie, where xcb_request_check() can fetch
        // it. The time is 0 here, which means without delay.
        return xcb_test_fake_input_checked(c, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    };
    std::vector<xcb_void_cookie_t> cookies;
    // Shift encloses the key: it goes down before the key and comes up after it. In the other
    // order the key would be pressed without Shift and type the wrong character.
    if (keyDown) {
        if (shift)
            cookies.push_back(fake(XCB_KEY_PRESS, shift));
        cookies.push_back(fake(XCB_KEY_PRESS, code));
    } else {
        cookies.push_back(fake(XCB_KEY_RELEASE, code));
        if (shift)
            cookies.push_back(fake(XCB_KEY_RELEASE, shift));
    }
    AXError result = AXError::Success;
    // The check waits for the server and also flushes the requests. The loop goes on after a
    // failure, so that each cookie's error is collected and freed; one failure is enough to fail
    // the call.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            result = AXError::CannotComplete;
        }
    }
    return result;
}
