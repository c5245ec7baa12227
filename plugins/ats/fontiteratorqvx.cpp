// ATSFontIteratorQVX: walks the fonts present; NextFont gives nil at the end, Reset starts again.
#include "plugins/ats/fontshared.h"

using namespace FontPlugin;

namespace {
// Gives the constructor, destructor and methods below the same view of the instance data.
ReferenceData* iteratorData(ZorvaObject object)
{
    return data<ReferenceData>(object, ATSFontIteratorQVXClass);
}

void ATSFontIteratorConstructor(ZorvaObject object)
{
    ReferenceData* d = iteratorData(object);
    startIterator(d, ATSFontIteratorCreate);
    // Ownership is recorded only when an iterator was really created; the destructor goes by this
    // flag, not by the handle.
    if (d->handle)
        d->release = true;
}

void ATSFontIteratorDestructor(ZorvaObject object)
{
    ReferenceData* d = iteratorData(object);
    if (d->release) {
        // The release function wants the address of an iterator, so the handle is copied into a
        // local of that type. The field is then cleared, so the object no longer names a released
        // iterator.
        ATSFontIterator iterator = static_cast<ATSFontIterator>(d->handle);
        ATSFontIteratorRelease(&iterator);
        d->handle = 0;
    }
}

void ATSFontIteratorQVX_Reset(ZorvaObject object)
{
    resetIterator(iteratorData(object), ATSFontIteratorReset);
}

// ATSFontIteratorNext delivers a font reference and newFont makes the object for it, so the caller
// gets a new object at each step.
ZorvaObject ATSFontIteratorQVX_NextFont(ZorvaObject object)
{
    return nextOfIterator(iteratorData(object), ATSFontIteratorNext, newFont);
}

Zorvaproperty Properties[] = {
    FONT_REFERENCE_PROPERTY_HANDLE,
    FONT_REFERENCE_PROPERTY_LASTERROR,
    FONT_REFERENCE_PROPERTY_RELEASE,
};

Zorvamethod Methods[] = {
    {fn(ATSFontIteratorQVX_Reset), nullptr, "Reset", 0, {}},
    {fn(ATSFontIteratorQVX_NextFont), nullptr, "NextFont as ATSFontQVX", 0, {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

// iteratorData lays ReferenceData over these 12 bytes; a change to that structure must be repeated
// here.
ZorvaclassDefinition ATSFontIteratorQVXClass = ZorvaClass("ATSFontIteratorQVX")
                                                   .dataSize(12)
                                                   .constructor(ATSFontIteratorConstructor)
                                                   .destructor(ATSFontIteratorDestructor)
                                                   .properties(Properties)
                                                   .methods(Methods)
                                                   .attributes(Attributes);
