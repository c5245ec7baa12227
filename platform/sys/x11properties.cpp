#include "platform/sys/x11properties.h"
#include "platform/sys/x11textproperty.h"
#include <QFile>
#include <QStringDecoder>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {
// 4 bytes for each character: room for every character of the longest title.
constexpr uint32_t titleUnits = X11Properties::titleLimit;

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

xcb_get_property_cookie_t X11Properties::ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                             xcb_atom_t type, uint32_t units)
{
    return xcb_get_property(c, 0, window, property, type, 0, units);
}

X11Properties::Reply<xcb_get_property_reply_t> X11Properties::reply(xcb_connection_t* c,
                                                                    xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> answer(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    if (error)
        return nullptr;
    return answer;
}

QByteArray X11Properties::bytes(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

QList<uint32_t> X11Properties::words(const xcb_get_property_reply_t* reply, xcb_atom_t type)
{
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    return QList<uint32_t>(data, data + count);
}

QString X11Properties::stringProperty(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString X11Properties::title(X11Connection& connection, xcb_window_t window, bool* gone)
{
    if (gone)
        *gone = false;
    xcb_connection_t* c = connection.get();
    if (!c) {
        if (gone)
            *gone = true;
        return {};
    }
    // _NET_WM_NAME is UTF-8 by definition, whatever type its writer gave it (xdotool says STRING).
    const auto netCookie =
        ask(c, window, connection.atom(X11Connection::NetWmName), XCB_GET_PROPERTY_TYPE_ANY, titleUnits);
    const auto wmCookie = ask(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleUnits);
    const auto netReply = reply(c, netCookie);
    const auto wmReply = reply(c, wmCookie);
    if (!netReply || !wmReply) {
        connection.checkBroken();
        if (gone)
            *gone = true;
        return {};
    }
    const QByteArray netName = bytes(netReply.get());
    if (!netName.isEmpty())
        return cleanTitle(netName, true, netReply->bytes_after > 0);
    // WM_NAME is Latin-1 (STRING) or compound text (xterm's for anything beyond Latin-1, switching between
    // character sets); some programs put UTF-8 there and say so.
    const QByteArray wmName = bytes(wmReply.get());
    const bool truncated = wmReply->bytes_after > 0;
    if (wmReply->type == connection.atom(X11Connection::CompoundText)) {
        if (const auto utf8 = X11TextProperty::compoundTextToUtf8(wmName, connection.displayName()))
            return cleanTitle(*utf8, true, truncated);
        connection.logOnce(QStringLiteral("compound-text"),
                           QStringLiteral("A window title in compound text cannot be converted; its Latin-1 "
                                          "part is read"));
    }
    const bool utf8 = wmReply->type == connection.atom(X11Connection::Utf8String);
    return cleanTitle(wmName, utf8, truncated);
}

QString X11Properties::cleanTitle(QByteArray bytes, bool utf8, bool truncated)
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

QString X11Properties::executableOf(qint64 pid)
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

const QByteArray& X11Properties::localHostName()
{
    static const QByteArray name = [] {
        char buffer[256] = {};
        return ::gethostname(buffer, sizeof buffer - 1) == 0 ? QByteArray(buffer) : QByteArray();
    }();
    return name;
}
