#pragma once
// The other system's menu, over a QMenu that its owner keeps; the menu reads as empty once the QMenu is gone.
#include "platform/sys/nsobject.h"
#include <QMenu>
#include <QPointer>

namespace NS {

class Menu : public Object {
public:
    // A new menu (one reference) that wraps menu.
    static id create(QMenu* menu);
    QMenu* menu() const { return menu_; }

    static const Class& menuClass();

private:
    explicit Menu(QMenu* menu);
    QPointer<QMenu> menu_;
};

} // namespace NS
