#pragma once
// The desktop's tray as the status-bar stand-in sees it: it makes icons while a tray is there, tells the
// thickness and direction of the bar, and announces a tray that appears while the program runs (a panel
// started after the program, or restarted). The program uses the Qt backend; tests install a recording one.
#include "platform/sys/statusbaricon.h"
#include <functional>
#include <map>
#include <memory>

class StatusBarBackend {
public:
    virtual ~StatusBarBackend() = default;

    // A new icon in the tray, or nullptr while the desktop has none.
    virtual std::unique_ptr<StatusBarIcon> createIcon() = 0;
    // The height of the bar the icons stand in, in pixels.
    virtual double menuThickness() const = 0;
    // Whether the tray lays its icons out top to bottom.
    virtual bool menuIsVertical() const = 0;

    // Listeners run on the main thread each time a tray appears; the id removes the listener again.
    using TrayListener = std::function<void()>;
    int addTrayListener(TrayListener listener);
    void removeTrayListener(int id);

    // The installed backend; the Qt backend, made on first use, unless a test installed another.
    static StatusBarBackend& current();
    // nullptr goes back to the Qt backend.
    static void install(std::shared_ptr<StatusBarBackend> backend);

protected:
    // Runs every listener; a listener may add or remove listeners meanwhile.
    void announceTray();

private:
    std::map<int, TrayListener> listeners_;
    int nextListener_ = 1;
};
