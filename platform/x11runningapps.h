#pragma once
// The running applications on X11: _NET_CLIENT_LIST of the root window, per window its process (XRes client
// id, else _NET_WM_PID), WM_CLASS and the desktop-file hints, all asked before any answer is read; /proc
// for the executables and for the user's processes that own no window.
#include "platform/runningapps.h"
#include "platform/x11connection.h"

class X11RunningAppsSource : public RunningAppsSource {
public:
    explicit X11RunningAppsSource(std::shared_ptr<X11Connection> connection = X11Connection::shared());
    std::vector<RunningProcess> processes(bool withBackground) override;

    // The user's processes from a /proc folder that are not among the given pids, as background-only rows.
    static std::vector<RunningProcess> backgroundProcesses(const QString& procDir, uid_t user,
                                                           const std::vector<qint64>& windowed);

private:
    std::shared_ptr<X11Connection> connection_;
    quint64 atomGeneration_ = 0;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
};
