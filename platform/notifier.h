#pragma once
// The budget warning's two ways of getting attention: a notice from the desktop's notification service and
// the system beep. Tests install a recording double; the program uses DesktopNotifier.
#include <QString>
#include <functional>
#include <memory>

class Notifier {
public:
    virtual ~Notifier() = default;
    // Posts a plain-text notice; each notice replaces the one posted before. Gives nothing back, and does
    // nothing when no notification service runs.
    virtual void notice(const QString& message) = 0;
    virtual void beep() = 0;

    static Notifier& instance();
    // nullptr restores DesktopNotifier.
    static void install(std::unique_ptr<Notifier> notifier);
};

// org.freedesktop.Notifications on the session bus, asked without blocking: the capabilities first, so
// that a server which reads markup gets the text escaped and one that does not gets it unchanged.
class DesktopNotifier : public Notifier {
public:
    void notice(const QString& message) override;
    void beep() override;
    // The beep lives in the widgets layer (QApplication::beep); the window layer hands it in.
    static void setBeep(std::function<void()> beep);

private:
    static void send(const QString& body);
};

// Escapes &, < and > for servers that read the body as markup.
QString escapeNoticeMarkup(const QString& text);
