/*
 * Makes view objects that hold nothing but a frame; the caller of create owns the one reference.
 */
#include "platform/sys/nsview.h"

namespace NS {

const Class& View::viewClass()
{
    static const Class cls("NSView", &Object::nsObjectClass(), {"frame"});
    return cls;
}

View::View(const QRect& frame) : Object(viewClass()), frame_(frame) {}

id View::create(const QRect& frame)
{
    return (new View(frame))->self();
}

} // namespace NS
