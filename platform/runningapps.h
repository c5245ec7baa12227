#pragma once
// The applications running on the desktop, one entry per process: the processes that own a client window
// of the window manager, named by the same rule as the front application, and the user's processes without
// a window as background-only ones. Tests install a double.
#include <QString>
#include <memory>
#include <vector>

struct RunningProcess {
    QString name;       // as the desktop shows it
    QString creator;    // "KalT" for this program, else empty
    QString bundleId;   // the identity rule's id; never empty
    QString executable; // the process's file, empty when unknown
    qint64 pid = 0;
    bool backgroundOnly = false; // a process of this user that owns no client window
};

class RunningAppsSource {
public:
    virtual ~RunningAppsSource() = default;
    // The windowed processes in the window manager's order, then the background-only ones when asked for.
    virtual std::vector<RunningProcess> processes(bool withBackground) = 0;

    static RunningAppsSource& instance();
    // nullptr restores the X11 source.
    static void install(std::unique_ptr<RunningAppsSource> source);
};
