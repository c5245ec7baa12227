// QVX_ATS_Plugin: text styles, text layouts, glyph outlines and fonts of the text library, which the library
// finds at run time in the ApplicationServices bundle (see atsbinding.h) and never links.
//
// The classes are registered in the one order below, then the library's twelve global methods.
#include "plugins/ats/atsshared.h"
#include "plugins/ats/fontshared.h"
#include "plugins/support/registration.h"

namespace {

// Registration order.
ZorvaclassDefinition* const Classes[] = {
    &ATSPathEventsClass,
    &ATSUTabClass,
    &ATSUTextLayoutClass,
    &ATSFontListQVXClass,
    &ATSFontGlyphClass,
    &ATSFontGlyphListClass,
    &ATSFontNameQVXClass,
    &ATSUStyleClass,
    &ATSFontQVXClass,
    &ATSFontIteratorQVXClass,
    &ATSFontFamilyQVXClass,
    &ATSFontFamilyIteratorQVXClass,
    &ATSFontNotificationQVXClass,
    &ATSFontMetricsQVXClass,
};

} // namespace

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    ZorvaPluginStart(resolver);
    for (ZorvaclassDefinition* definition : Classes)
        MyZorvaRegisterClass(definition);
    // The twelve global methods, as the module ATSFontGlobalsQVX or one by one, by framework version.
    RegisterATSFontGlobals();
}
