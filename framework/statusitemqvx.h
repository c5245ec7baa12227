#pragma once
// The status item of the program over the status-item plug-in: an NSStatusItemQVX object driven through its
// bound members. The program's menu is handed over as an NSMenuQVX, its picture as an NSImageQVX. A desktop
// error raised by the plug-in (NSExceptionQVX) reaches the caller as a StatusItemError with its message.
#include "platform/statusitem.h"
#include "platform/sys/zorvaplugin.h"
#include <QPointer>

class StatusItemQVX : public StatusItem {
public:
    // Binds the library's class and members; once at start-up, after the plug-ins are loaded. Without the
    // library it says so once in the system log and the program runs without a status item.
    static void bind();
    // A new object, or nullptr when the plug-in's class is not there.
    static std::unique_ptr<StatusItem> make();
    // Makes make() the default factory of the status item.
    static void installAsDefault();

    ~StatusItemQVX() override;
    bool CreateMenu(double length) override;
    void setHighlightMode(bool on) override;
    void setImage(const QImage& image) override;
    void setMenu(QMenu* menu) override;

    // The plug-in object, for tests.
    ZorvaObject object() const { return object_; }

private:
    explicit StatusItemQVX(ZorvaObject object);
    template <typename F> auto call(F&& body);

    ZorvaObject object_ = nullptr;
    ZorvaObject menuWrapper_ = nullptr;
    QPointer<QMenu> wrappedMenu_;
};
