#include "platform/x11frontprocess.h"

#include "platform/appidentity.h"
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <xcb/res.h>

namespace {
// Property lengths are asked for in 32-bit units.
constexpr uint32_t classUnits = 256;
constexpr uint32_t hintUnits = 256;
constexpr uint32_t titleUnits = X11FrontProcessSource::titleLimit; // 4 bytes each: room for every character

// Frees xcb replies and errors, which are malloc'ed.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// The reply of a request; a failure (the window is gone, the connection broke) gives nullptr. Errors are
// taken here so that none of them piles up in the connection's event queue.
XcbPtr<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    if (error)
        return nullptr;
    return reply;
}

QByteArray bytesOf(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, uint32_t units)
{
    return xcb_get_property(c, 0, window, property, type, 0, units);
}

QString executableOf(qint64 pid)
{
    if (pid <= 0)
        return {};
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%lld/exe", static_cast<long long>(pid));
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length > 0) {
        QString path = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
        if (path.endsWith(QLatin1String(" (deleted)")))
            path.chop(10);
        return path;
    }
    // The executable of another user's process is hidden; its command name is not.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

// A STRING property is Latin-1; programs that put UTF-8 there are read as they meant it.
QString stringProperty(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

const QByteArray& localHostName()
{
    static const QByteArray name = [] {
        char buffer[256] = {};
        return ::gethostname(buffer, sizeof buffer - 1) == 0 ? QByteArray(buffer) : QByteArray();
    }();
    return name;
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The length of a UTF-8 text cut off at its end without a character that lost its last bytes.
qsizetype completeUtf8Length(const QByteArray& bytes)
{
    qsizetype lead = bytes.size();
    int continuation = 0;
    while (lead > 0 && continuation < 4 && (static_cast<uchar>(bytes.at(lead - 1)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return bytes.size();
    const auto first = static_cast<uchar>(bytes.at(lead - 1));
    int expected = 1;
    if ((first & 0xE0) == 0xC0)
        expected = 2;
    else if ((first & 0xF0) == 0xE0)
        expected = 3;
    else if ((first & 0xF8) == 0xF0)
        expected = 4;
    if (expected == 1)
        return bytes.size(); // an ASCII or stray byte: nothing was split
    return continuation + 1 < expected ? lead - 1 : bytes.size();
}
} // namespace

X11FrontProcessSource::X11FrontProcessSource(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection))
{
    connection_->setEventHandler(this, [this](const xcb_generic_event_t* event) { handleEvent(event); });
}

X11FrontProcessSource::~X11FrontProcessSource()
{
    connection_->clearEventHandler(this);
}

QString X11FrontProcessSource::cleanTitle(QByteArray bytes, bool utf8, bool truncated)
{
    if (utf8 && truncated)
        bytes.truncate(completeUtf8Length(bytes));
    QString title = utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    for (QChar& c : title) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    if (title.size() > titleLimit) {
        qsizetype keep = titleLimit;
        if (title.at(keep - 1).isHighSurrogate())
            --keep;
        title.truncate(keep);
    }
    return title;
}

void X11FrontProcessSource::noFrontWindow(const QString& kind, const QString& text)
{
    if (isWaylandSession()) {
        connection_->logOnce(
            QStringLiteral("wayland"),
            QStringLiteral("This Wayland session shows no X window in front: no application "
                           "is shown and no time is booked while a Wayland window is active"));
        return;
    }
    connection_->logOnce(kind, text);
}

xcb_connection_t* X11FrontProcessSource::prepare()
{
    xcb_connection_t* c = connection_->get();
    if (!c) {
        generation_ = 0;
        return nullptr;
    }
    if (generation_ != connection_->generation()) {
        // A new connection: nothing known about the desktop, nothing watched yet. The watch is asked for
        // before the first read, so no change after that read goes unnoticed.
        generation_ = connection_->generation();
        watched_ = XCB_WINDOW_NONE;
        stale_ = titleStale_ = true;
        haveFacts_ = false;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &mask);
    }
    connection_->dispatchEvents();
    return c;
}

void X11FrontProcessSource::handleEvent(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == connection_->root()) {
            if (e->atom == connection_->atom(X11Connection::NetActiveWindow))
                stale_ = titleStale_ = true;
        } else if (e->window == watched_ && watched_ != XCB_WINDOW_NONE) {
            if (e->atom == connection_->atom(X11Connection::NetWmName) || e->atom == XCB_ATOM_WM_NAME)
                titleStale_ = true;
            else if (e->atom == XCB_ATOM_WM_CLASS || e->atom == connection_->atom(X11Connection::NetWmPid) ||
                     e->atom == connection_->atom(X11Connection::GtkApplicationId) ||
                     e->atom == connection_->atom(X11Connection::KdeNetWmDesktopFile))
                stale_ = true;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == watched_ && watched_ != XCB_WINDOW_NONE) {
            watched_ = XCB_WINDOW_NONE;
            stale_ = titleStale_ = true;
        }
        break;
    }
    default:
        break; // errors of watches on windows that were already gone, and events of no interest
    }
}

void X11FrontProcessSource::watch(xcb_connection_t* c, xcb_window_t window)
{
    if (window == watched_)
        return;
    if (watched_ != XCB_WINDOW_NONE) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, watched_, XCB_CW_EVENT_MASK, &none);
    }
    if (window != XCB_WINDOW_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }
    watched_ = window;
    titleStale_ = true;
}

xcb_window_t X11FrontProcessSource::activeWindow(xcb_connection_t* c, bool* failed)
{
    *failed = false;
    const auto reply =
        propertyReply(c, askProperty(c, connection_->root(),
                                     connection_->atom(X11Connection::NetActiveWindow), XCB_ATOM_WINDOW, 1));
    if (!reply) {
        connection_->checkBroken();
        *failed = true;
        return XCB_WINDOW_NONE;
    }
    if (reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4) {
        noFrontWindow(
            QStringLiteral("no-active-property"),
            QStringLiteral("The window manager does not name the active window (_NET_ACTIVE_WINDOW); "
                           "the front application is unknown"));
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE)
        noFrontWindow(QStringLiteral("no-active-window"),
                      QStringLiteral("No window is active; there is no front application"));
    return window;
}

void X11FrontProcessSource::refresh(xcb_connection_t* c)
{
    samplesSinceRead_ = 0;
    lastInfo_ = {};
    bool failed = false;
    const xcb_window_t window = activeWindow(c, &failed);
    if (failed)
        return; // stays stale: the next sample asks again
    watch(c, window);
    if (window == XCB_WINDOW_NONE) {
        // Until the window manager names a window again there is nothing to read.
        stale_ = false;
        return;
    }

    // One round trip for everything about the window; the watch asked for above goes out first.
    const bool useRes = connection_->hasResourceExtension();
    xcb_res_query_client_ids_cookie_t resCookie{};
    if (useRes) {
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        resCookie = xcb_res_query_client_ids(c, 1, &spec);
    }
    const auto classCookie = askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classUnits);
    const auto gtkCookie = askProperty(c, window, connection_->atom(X11Connection::GtkApplicationId),
                                       XCB_GET_PROPERTY_TYPE_ANY, hintUnits);
    const auto kdeCookie = askProperty(c, window, connection_->atom(X11Connection::KdeNetWmDesktopFile),
                                       XCB_GET_PROPERTY_TYPE_ANY, hintUnits);

    WindowFacts facts;
    facts.window = window;
    bool resAnswered = false;
    if (useRes) {
        xcb_generic_error_t* error = nullptr;
        XcbPtr<xcb_res_query_client_ids_reply_t> ids(xcb_res_query_client_ids_reply(c, resCookie, &error));
        std::free(error);
        resAnswered = ids != nullptr;
        if (ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
                 xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                    xcb_res_client_id_value_value_length(it.data) >= 1)
                    facts.pid = *xcb_res_client_id_value_value(it.data);
            }
        }
    }
    const auto classReply = propertyReply(c, classCookie);
    const auto gtkReply = propertyReply(c, gtkCookie);
    const auto kdeReply = propertyReply(c, kdeCookie);
    if (!classReply || !gtkReply || !kdeReply) {
        // The window went away between the window manager's word and these questions (or the connection
        // broke); the next sample asks again.
        connection_->checkBroken();
        connection_->logOnce(
            QStringLiteral("window-gone"),
            QStringLiteral("The active window closed while it was read; that sample is skipped"));
        watched_ = XCB_WINDOW_NONE;
        haveFacts_ = false;
        return;
    }
    facts.wmClass = bytesOf(classReply.get());
    facts.gtkApplicationId = bytesOf(gtkReply.get());
    facts.kdeDesktopFile = bytesOf(kdeReply.get());

    if (facts.pid == 0) {
        // Without XRes the window's own word. When XRes knows no process the client may run on another
        // machine, whose process ids mean nothing here (one could even be ours): the word counts only
        // from a window of this machine.
        const auto pidCookie =
            askProperty(c, window, connection_->atom(X11Connection::NetWmPid), XCB_ATOM_CARDINAL, 1);
        const auto machineCookie = askProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64);
        const auto pidReply = propertyReply(c, pidCookie);
        const auto machineReply = propertyReply(c, machineCookie);
        const bool local = !resAnswered || bytesOf(machineReply.get()) == localHostName();
        if (local && pidReply && pidReply->format == 32 && xcb_get_property_value_length(pidReply.get()) >= 4)
            facts.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pidReply.get()));
    }
    stale_ = false;

    if (haveFacts_ && facts == lastFacts_) {
        lastInfo_ = factsInfo_;
        return;
    }
    const QList<QByteArray> classParts = facts.wmClass.split('\0');
    const QString instance = classParts.size() > 0 ? stringProperty(classParts.at(0)) : QString();
    const QString wmClass = classParts.size() > 1 ? stringProperty(classParts.at(1)) : QString();
    const AppIdentity identity =
        AppIdentity::forWindow(instance, wmClass, QString::fromUtf8(facts.gtkApplicationId),
                               QString::fromUtf8(facts.kdeDesktopFile), executableOf(facts.pid));

    FrontProcessInfo info;
    if (!identity.bundleId.isEmpty()) {
        info.valid = true;
        info.name = identity.name;
        info.bundleId = identity.bundleId;
        info.pid = facts.pid;
        info.macType = QStringLiteral("APPL");
        info.macCreator =
            facts.pid == static_cast<qint64>(::getpid()) ? QStringLiteral("KalT") : QStringLiteral("????");
    } else {
        connection_->logOnce(
            QStringLiteral("anonymous-window"),
            QStringLiteral("The active window names no application (no WM_CLASS, no process)"));
    }
    lastFacts_ = facts;
    haveFacts_ = true;
    factsInfo_ = info;
    lastInfo_ = info;
}

FrontProcessInfo X11FrontProcessSource::frontProcess()
{
    xcb_connection_t* c = prepare();
    if (!c) {
        if (isWaylandSession())
            noFrontWindow(QStringLiteral("wayland"), {});
        return {};
    }
    if (++samplesSinceRead_ >= fullReadInterval)
        stale_ = titleStale_ = true;
    if (stale_)
        refresh(c);
    return lastInfo_;
}

bool X11FrontProcessSource::windowTitlesReadable()
{
    xcb_connection_t* c = prepare();
    if (!c)
        return false;
    // Window managers list a few dozen hints; 1024 atoms is far more than any of them names.
    const auto reply =
        propertyReply(c, askProperty(c, connection_->root(), connection_->atom(X11Connection::NetSupported),
                                     XCB_ATOM_ATOM, 1024));
    if (!reply) {
        connection_->checkBroken();
        return false;
    }
    if (reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, connection_->atom(X11Connection::NetActiveWindow)) !=
           atoms + count;
}

QString X11FrontProcessSource::frontWindowTitle()
{
    xcb_connection_t* c = prepare();
    if (!c)
        return {};
    if (stale_)
        refresh(c);
    if (stale_ || watched_ == XCB_WINDOW_NONE)
        return {};
    if (!titleStale_)
        return lastTitle_;

    // _NET_WM_NAME is UTF-8 by definition, whatever type its writer gave it (xdotool says STRING).
    const auto netCookie = askProperty(c, watched_, connection_->atom(X11Connection::NetWmName),
                                       XCB_GET_PROPERTY_TYPE_ANY, titleUnits);
    const auto wmCookie = askProperty(c, watched_, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleUnits);
    const auto netReply = propertyReply(c, netCookie);
    const auto wmReply = propertyReply(c, wmCookie);
    if (!netReply || !wmReply) {
        connection_->checkBroken();
        return {};
    }
    const QByteArray netName = bytesOf(netReply.get());
    if (!netName.isEmpty()) {
        lastTitle_ = cleanTitle(netName, true, netReply->bytes_after > 0);
    } else {
        // WM_NAME is Latin-1 (STRING) or compound text, whose Latin-1 part is read as such; some programs
        // put UTF-8 there and say so.
        const bool utf8 = wmReply->type == connection_->atom(X11Connection::Utf8String);
        lastTitle_ = cleanTitle(bytesOf(wmReply.get()), utf8, wmReply->bytes_after > 0);
    }
    titleStale_ = false;
    return lastTitle_;
}
