// A test-only library holding the font classes and globals of the ATS library, registered in the library's
// order, so that they can be loaded and dumped on their own.
#include "plugins/ats/fontshared.h"
#include "plugins/support/registration.h"

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    ZorvaPluginStart(resolver);
    for (ZorvaclassDefinition* record :
         {&ATSFontListQVXClass, &ATSFontNameQVXClass, &ATSFontQVXClass, &ATSFontIteratorQVXClass,
          &ATSFontFamilyQVXClass, &ATSFontFamilyIteratorQVXClass, &ATSFontNotificationQVXClass,
          &ATSFontMetricsQVXClass})
        MyZorvaRegisterClass(record);
    RegisterATSFontGlobals();
}
