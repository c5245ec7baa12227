// QVX_ATS_Plugin: text styles, text layouts, glyph outlines and fonts of the text library, which the library
// finds at run time in the ApplicationServices bundle (see atsbinding.h) and never links.
//
// The classes are registered in the one order below; the font classes and the library's twelve global
// methods have their places marked, and come with the font side of the library.
#include "plugins/ats/atsshared.h"
#include "plugins/support/registration.h"

namespace {

// Registration order. A null entry is a place kept for a class of the font side.
ZorvaclassDefinition* const Classes[] = {
    &ATSPathEventsClass,
    &ATSUTabClass,
    &ATSUTextLayoutClass,
    nullptr, // ATSFontListQVX
    &ATSFontGlyphClass,
    &ATSFontGlyphListClass,
    nullptr, // ATSFontNameQVX
    &ATSUStyleClass,
    nullptr, // ATSFontQVX
    nullptr, // ATSFontIteratorQVX
    nullptr, // ATSFontFamilyQVX
    nullptr, // ATSFontFamilyIteratorQVX
    nullptr, // ATSFontNotificationQVX
    nullptr, // ATSFontMetricsQVX
};

// The twelve global methods (ATSFontGlobalsQVX) are registered here, after the classes, once the font side
// brings them.
void registerGlobals() {}

} // namespace

extern "C" __attribute__((visibility("default"))) void ZorvaPluginMain(ZorvaResolver resolver)
{
    ZorvaPluginStart(resolver);
    for (ZorvaclassDefinition* definition : Classes)
        if (definition)
            MyZorvaRegisterClass(definition);
    registerGlobals();
}
