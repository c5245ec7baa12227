#pragma once
// The other system's view, as far as a status item takes one: a place on the screen. A tray draws no view of
// a program; the item keeps the view it is given and gives it back.
#include "platform/sys/nsobject.h"
#include <QRect>

namespace NS {

class View : public Object {
public:
    // A new view (one reference).
    static id create(const QRect& frame = QRect());
    const QRect& frame() const { return frame_; }

    static const Class& viewClass();

private:
    explicit View(const QRect& frame);
    QRect frame_;
};

} // namespace NS
