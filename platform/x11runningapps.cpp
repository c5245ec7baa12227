#include "platform/x11runningapps.h"
#include "platform/appidentity.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/res.h>

namespace {
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

constexpr uint32_t kClientListUnits = 16384; // windows
constexpr uint32_t kHintUnits = 256;

XcbPtr<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    const bool failed = error != nullptr;
    std::free(error);
    return failed ? nullptr : std::move(reply);
}

QByteArray bytesOf(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

// WM_CLASS is a STRING property, Latin-1 by the rules; programs that put UTF-8 there are read as they meant
// it. The front-process source reads it the same way, so a rate added from this list prices the time that
// tracking books for that window.
QString classText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString executableOf(const QString& procDir, qint64 pid)
{
    const QString target = QFile::symLinkTarget(QStringLiteral("%1/%2/exe").arg(procDir).arg(pid));
    if (!target.isEmpty())
        return target.endsWith(QLatin1String(" (deleted)")) ? target.chopped(10) : target;
    QFile comm(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

struct WindowCookies {
    xcb_res_query_client_ids_cookie_t res{};
    xcb_get_property_cookie_t pid{}, wmClass{}, gtk{}, kde{};
};
} // namespace

X11RunningAppsSource::X11RunningAppsSource(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection))
{
}

std::vector<RunningProcess> X11RunningAppsSource::backgroundProcesses(const QString& procDir, uid_t user,
                                                                      const std::vector<qint64>& windowed)
{
    const QSet<qint64> skip(windowed.begin(), windowed.end());
    std::vector<RunningProcess> rows;
    const QStringList entries = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid <= 0 || skip.contains(pid))
            continue;
        struct stat info {};
        if (::stat(QFile::encodeName(procDir + QLatin1Char('/') + entry).constData(), &info) != 0 ||
            info.st_uid != user)
            continue;
        const QString exe = executableOf(procDir, pid);
        if (exe.isEmpty())
            continue; // a kernel thread or a process that just ended
        const AppIdentity identity = AppIdentity::forWindow({}, {}, {}, {}, exe);
        rows.push_back({identity.name, {}, identity.bundleId, exe, pid, true});
    }
    return rows;
}

std::vector<RunningProcess> X11RunningAppsSource::processes(bool withBackground)
{
    std::vector<RunningProcess> rows;
    std::vector<qint64> windowedPids;
    xcb_connection_t* c = connection_->get();
    if (c) {
        if (atomGeneration_ != connection_->generation()) {
            static const char name[] = "_NET_CLIENT_LIST";
            XcbPtr<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
            clientList_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
            atomGeneration_ = connection_->generation();
        }
        const auto list = propertyReply(c, xcb_get_property(c, 0, connection_->root(), clientList_,
                                                            XCB_ATOM_WINDOW, 0, kClientListUnits));
        std::vector<xcb_window_t> windows;
        if (list && list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(ids, ids + xcb_get_property_value_length(list.get()) / 4);
        } else {
            connection_->checkBroken();
        }
        // Every question goes out before the first answer is read: one round trip for the whole list.
        const bool useRes = connection_->hasResourceExtension();
        std::vector<WindowCookies> cookies(windows.size());
        for (size_t i = 0; i < windows.size(); ++i) {
            const xcb_window_t w = windows[i];
            if (useRes) {
                const xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                cookies[i].res = xcb_res_query_client_ids(c, 1, &spec);
            }
            cookies[i].pid = xcb_get_property(c, 0, w, connection_->atom(X11Connection::NetWmPid),
                                              XCB_ATOM_CARDINAL, 0, 1);
            cookies[i].wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kHintUnits);
            cookies[i].gtk = xcb_get_property(c, 0, w, connection_->atom(X11Connection::GtkApplicationId),
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kHintUnits);
            cookies[i].kde = xcb_get_property(c, 0, w, connection_->atom(X11Connection::KdeNetWmDesktopFile),
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kHintUnits);
        }
        QSet<qint64> seen;
        const qint64 ownPid = ::getpid();
        for (size_t i = 0; i < windows.size(); ++i) {
            qint64 pid = 0;
            if (useRes) {
                xcb_generic_error_t* error = nullptr;
                XcbPtr<xcb_res_query_client_ids_reply_t> ids(
                    xcb_res_query_client_ids_reply(c, cookies[i].res, &error));
                std::free(error);
                if (ids) {
                    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0;
                         xcb_res_client_id_value_next(&it)) {
                        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                            xcb_res_client_id_value_value_length(it.data) >= 1)
                            pid = *xcb_res_client_id_value_value(it.data);
                    }
                }
            }
            const auto pidReply = propertyReply(c, cookies[i].pid);
            const auto classReply = propertyReply(c, cookies[i].wmClass);
            const auto gtkReply = propertyReply(c, cookies[i].gtk);
            const auto kdeReply = propertyReply(c, cookies[i].kde);
            if (pid == 0 && pidReply && pidReply->format == 32 &&
                xcb_get_property_value_length(pidReply.get()) >= 4)
                pid = *static_cast<const uint32_t*>(xcb_get_property_value(pidReply.get()));
            if (!classReply)
                continue; // the window closed meanwhile
            if (pid != 0 && seen.contains(pid))
                continue; // one row per process
            const QList<QByteArray> parts = bytesOf(classReply.get()).split('\0');
            const QString exe = executableOf(QStringLiteral("/proc"), pid);
            const AppIdentity identity = AppIdentity::forWindow(
                parts.size() > 0 ? classText(parts.at(0)) : QString(),
                parts.size() > 1 ? classText(parts.at(1)) : QString(),
                QString::fromUtf8(bytesOf(gtkReply.get())), QString::fromUtf8(bytesOf(kdeReply.get())), exe);
            if (identity.bundleId.isEmpty())
                continue;
            if (pid != 0) {
                seen.insert(pid);
                windowedPids.push_back(pid);
            }
            rows.push_back({identity.name, pid == ownPid ? QStringLiteral("KalT") : QString(),
                            identity.bundleId, exe, pid, false});
        }
    }
    if (withBackground) {
        auto background = backgroundProcesses(QStringLiteral("/proc"), ::getuid(), windowedPids);
        rows.insert(rows.end(), std::make_move_iterator(background.begin()),
                    std::make_move_iterator(background.end()));
    }
    return rows;
}
