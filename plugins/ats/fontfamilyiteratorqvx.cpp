// ATSFontFamilyIteratorQVX: walks the families present; NextFontFamily gives nil at the end, Reset starts
// again.
#include "plugins/ats/fontshared.h"

using namespace FontPlugin;

namespace {
// Passing the class definition along with the object is how the shared data template is told whose
// instance data is wanted.
ReferenceData* iteratorData(ZorvaObject object)
{
    return data<ReferenceData>(object, ATSFontFamilyIteratorQVXClass);
}

void ATSFontFamilyIteratorConstructor(ZorvaObject object)
{
    // The create function is handed over as an argument, so the shared helper can start both this
    // iterator and the font iterator.
    startIterator(iteratorData(object), ATSFontFamilyIteratorCreate);
}

// Releases the iterator whatever Release holds: the constructor never sets it for this class.
void ATSFontFamilyIteratorDestructor(ZorvaObject object)
{
    // The release function takes the iterator by address, so the 32-bit handle is first turned
    // into a local of the iterator type. The status goes to Lasterror; the handle field itself is
    // left as it was.
    ReferenceData* d = iteratorData(object);
    ATSFontFamilyIterator iterator = static_cast<ATSFontFamilyIterator>(d->handle);
    d->lasterror = ATSFontFamilyIteratorRelease(&iterator);
}

void ATSFontFamilyIteratorQVX_Reset(ZorvaObject object)
{
    resetIterator(iteratorData(object), ATSFontFamilyIteratorReset);
}

ZorvaObject ATSFontFamilyIteratorQVX_NextFontFamily(ZorvaObject object)
{
    // The helper steps the iterator and newFamily is what wraps a family reference as an object
    // for the caller.
    return nextOfIterator(iteratorData(object), ATSFontFamilyIteratorNext, newFamily);
}

Zorvaproperty Properties[] = {
    FONT_REFERENCE_PROPERTY_HANDLE,
    FONT_REFERENCE_PROPERTY_LASTERROR,
    FONT_REFERENCE_PROPERTY_RELEASE,
};

Zorvamethod Methods[] = {
    {fn(ATSFontFamilyIteratorQVX_Reset), nullptr, "Reset", 0, {}},
    {fn(ATSFontFamilyIteratorQVX_NextFontFamily), nullptr, "NextFontFamily as ATSFontFamilyQVX", 0, {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

// The 12 bytes are the instance data that iteratorData reads as ReferenceData, so the two must
// agree.
ZorvaclassDefinition ATSFontFamilyIteratorQVXClass = ZorvaClass("ATSFontFamilyIteratorQVX")
                                                         .dataSize(12)
                                                         .constructor(ATSFontFamilyIteratorConstructor)
                                                         .destructor(ATSFontFamilyIteratorDestructor)
                                                         .properties(Properties)
                                                         .methods(Methods)
                                                         .attributes(Attributes);
