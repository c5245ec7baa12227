/*
 * Makes a reference-counted handle for a QMenu without owning it; the guarded pointer turns null
 * when the QMenu dies.
 */
#include "platform/sys/nsmenu.h"
#include <QMenu>

namespace NS {

const Class& Menu::menuClass()
{
    static const Class cls("NSMenu", &Object::nsObjectClass(), {"title", "numberOfItems", "itemArray"});
    return cls;
}

Menu::Menu(QMenu* menu) : Object(menuClass()), menu_(menu) {}

id Menu::create(QMenu* menu)
{
    return (new Menu(menu))->self();
}

} // namespace NS
