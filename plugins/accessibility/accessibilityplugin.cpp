// QVX_Accessibility_Plugin: the library's entry point, which registers its three classes and its module.
#include "plugins/accessibility/records.h"
#include "plugins/support/registration.h"

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    ZorvaPluginStart(resolver);
    MyZorvaRegisterClass(&AXValueClass);
    MyZorvaRegisterClass(&AXObserverClass);
    MyZorvaRegisterClass(&AXUIElementClass);
    MyZorvaRegisterModule(&AccessibilityModule);
}
