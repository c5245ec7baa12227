/*
 * Sends a warning text to the desktop's notification service with asynchronous D-Bus calls, and
 * passes beeps to a handler set from outside. A notice takes two steps: the reply about the
 * service's capabilities decides whether the text is escaped and only then starts the Notify call,
 * whose reply brings the id for the next notice to replace. The current notifier, the beep handler
 * and that id are function-local statics, so a late reply needs no notifier object.
 */
#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

std::unique_ptr<Notifier>& installed()
{
    static std::unique_ptr<Notifier> notifier;
    return notifier;
}

std::function<void()>& beepFunction()
{
    static std::function<void()> beep;
    return beep;
}

// The id of the last notice, so the next one replaces it. Kept outside the notifier object: a reply may
// arrive after the notifier was replaced.
quint32& lastNoticeId()
{
    static quint32 id = 0;
    return id;
}

// The reply of a server that is gone or never ran is dropped, so nothing waits on it.
constexpr int kCallTimeoutMs = 2000;
} // namespace

Notifier& Notifier::instance()
{
    auto& notifier = installed();
    // Empty at first use and again after install(nullptr); both cases get the default here.
    if (!notifier)
        notifier = std::make_unique<DesktopNotifier>();
    return *notifier;
}

void Notifier::install(std::unique_ptr<Notifier> notifier)
{
    // This destroys the previous notifier, so a reference taken earlier from instance() must not
    // be used afterwards.
    installed() = std::move(notifier);
}

QString escapeNoticeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // A single pass over the source keeps the ampersand of an inserted entity from being escaped
    // again.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void DesktopNotifier::setBeep(std::function<void()> beep)
{
    beepFunction() = std::move(beep);
}

void DesktopNotifier::beep()
{
    // Calling an empty std::function throws, so without a handler the beep stays silent.
    if (beepFunction())
        beepFunction()();
}

void DesktopNotifier::notice(const QString& message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs));
    // The lambda holds a copy of the text and no pointer to the notifier. An error or a timeout
    // also ends in finished, so deleteLater frees the parentless watcher then too.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [message](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *w;
                         if (reply.isError())
                             return; // no notification service: silently nothing
                         const bool markup = reply.value().contains(QStringLiteral("body-markup"));
                         DesktopNotifier::send(markup ? escapeNoticeMarkup(message) : message);
                     });
}

void DesktopNotifier::send(const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(quint8(1)));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The argument types must match Notify's signature, hence qint32 for the timeout, where -1
    // leaves the duration to the server. An id of 0 replaces nothing.
    call << QStringLiteral("Kalupter") << lastNoticeId() << QString() << QStringLiteral("Kalupter") << body
         << QStringList() << hints << qint32(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        // A failed call leaves the earlier id in place.
        if (!reply.isError())
            lastNoticeId() = reply.value();
    });
}
