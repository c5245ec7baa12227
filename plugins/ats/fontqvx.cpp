// ATSFontQVX: one font of the font service: its names, file, metrics and generation.
#include "plugins/ats/fontshared.h"
#include "plugins/support/cfstringconversion.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/unicodestring.h"
#include <cstdlib>
#include <memory>
#include <new>

using namespace FontPlugin;

namespace {
HostEntry<FolderItemFromFSSpecFunc> folderItemFromSpec("FolderItemFromFSSpec");

// Finds Handle and Lasterror for the members below at the class record's dataOffset, so the object
// must be of ATSFontQVXClass.
ReferenceData* fontData(ZorvaObject object)
{
    return data<ReferenceData>(object, ATSFontQVXClass);
}

// Nothing to give back: newFont makes font objects with Release false, so Handle is not theirs to
// end.
void ATSFontDestructor(ZorvaObject) {}

// Asks the service at each read and leaves Lasterror as it was. A generation above 2147483647
// reads as negative.
std::int32_t getGenerationCount(ZorvaObject object, ZorvaWord)
{
    return static_cast<std::int32_t>(ATSFontGetGeneration(static_cast<ATSFontRef>(fontData(object)->handle)));
}

// Lasterror ends as the status of the call passed as get; any status but 0 makes the name nil.
ZorvaString nameOf(ZorvaObject object, OSStatus (*get)(ATSFontRef, ATSOptionFlags, CFStringRef*))
{
    ReferenceData* d = fontData(object);
    d->lasterror = -1;
    CFStringRef name = 0;
    d->lasterror = get(static_cast<ATSFontRef>(d->handle), 0, &name);
    ZorvaString result = d->lasterror == 0 ? CFString2ZVString(name) : nullptr;
    // Released after the conversion has read it, and also when a failed call still set it.
    // CFRelease must not be given null.
    if (name)
        CFRelease(name);
    return result;
}

ZorvaString getName(ZorvaObject object, ZorvaWord)
{
    return nameOf(object, ATSFontGetName);
}

ZorvaString getPostscriptName(ZorvaObject object, ZorvaWord)
{
    return nameOf(object, ATSFontGetPostScriptName);
}

// Lasterror tells the two nil results apart: nonzero when the service call failed, 0 when the
// framework gave no folderitem.
ZorvaObject ATSFontQVX_File(ZorvaObject object)
{
    ReferenceData* d = fontData(object);
    d->lasterror = -1;
    auto spec = std::make_unique<FSSpec>();
    d->lasterror = ATSFontGetFileSpecification(static_cast<ATSFontRef>(d->handle), spec.get());
    if (d->lasterror != 0)
        return nullptr;
    auto make = folderItemFromSpec.get();
    return make ? make(spec.get()) : nullptr;
}

// The service fills a zeroed temporary record, and only a status of 0 leads to a new object, which
// gets its own copy before the record is freed. Lasterror stays -1 if the record cannot be
// allocated.
ZorvaObject metrics(ZorvaObject object, std::int32_t options,
                    OSStatus (*get)(ATSFontRef, ATSOptionFlags, ATSFontMetrics*))
{
    ReferenceData* d = fontData(object);
    d->lasterror = -1;
    auto* record = static_cast<ATSFontMetrics*>(std::calloc(1, sizeof(ATSFontMetrics)));
    if (!record)
        return nullptr;
    d->lasterror = get(static_cast<ATSFontRef>(d->handle), static_cast<ATSOptionFlags>(options), record);
    ZorvaObject result = nullptr;
    if (d->lasterror == 0) {
        result = newInstance("ATSFontMetricsQVX");
        if (result)
            *data<ATSFontMetrics>(result, ATSFontMetricsQVXClass) = *record;
    }
    std::free(record);
    return result;
}

ZorvaObject ATSFontQVX_VerticalMetrics(ZorvaObject object, std::int32_t options)
{
    return metrics(object, options, ATSFontGetVerticalMetrics);
}

ZorvaObject ATSFontQVX_HorizontalMetrics(ZorvaObject object, std::int32_t options)
{
    return metrics(object, options, ATSFontGetHorizontalMetrics);
}

// Asks twice: without a buffer for the size, then with one. For 300 bytes the first call sets size
// to 300, and the second fills a buffer of 300.
ZorvaString ATSFontQVX_FontFamilyResource(ZorvaObject object)
{
    ReferenceData* d = fontData(object);
    d->lasterror = -1;
    ByteCount size = 0;
    d->lasterror = ATSFontGetFontFamilyResource(static_cast<ATSFontRef>(d->handle), 0, nullptr, &size);
    // An empty resource gives nil with Lasterror 0, as does one beyond the signed 32-bit range.
    if (d->lasterror != 0 || size == 0 || size > 2147483647u)
        return nullptr;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]());
    if (!buffer)
        return nullptr;
    d->lasterror =
        ATSFontGetFontFamilyResource(static_cast<ATSFontRef>(d->handle), size, buffer.get(), &size);
    if (d->lasterror != 0)
        return nullptr;
    return ZorvaBuildUnicodeString(buffer.get(), static_cast<std::int64_t>(size), kZorvaEncodingUnknown);
}

// Handle, Lasterror and Release are direct fields at offsets 8, 4 and 0, tied to the layout of
// ReferenceData.
Zorvaproperty Properties[] = {
    FONT_REFERENCE_PROPERTY_HANDLE,
    {0, "GenerationCount", "Integer", 0, fn(getGenerationCount), nullptr, 0, {}},
    {0, "Name", "string", 0, fn(getName), nullptr, 0, {}},
    {0, "PostscriptName", "string", 0, fn(getPostscriptName), nullptr, 0, {}},
    FONT_REFERENCE_PROPERTY_LASTERROR,
    FONT_REFERENCE_PROPERTY_RELEASE,
};

// fn erases the function types, so the compiler cannot check these declarations against the C++
// signatures; change both together.
Zorvamethod Methods[] = {
    {fn(ATSFontQVX_File), nullptr, "File as folderitem", 0, {}},
    {fn(ATSFontQVX_VerticalMetrics),
     nullptr,
     "VerticalMetrics(Optionflags as integer = 0) as ATSFontMetricsQVX",
     0,
     {}},
    {fn(ATSFontQVX_HorizontalMetrics),
     nullptr,
     "HorizontalMetrics(Optionflags as integer = 0) as ATSFontMetricsQVX",
     0,
     {}},
    {fn(ATSFontQVX_FontFamilyResource), nullptr, "FontFamilyResource as string", 0, {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

// The 12 bytes are sizeof(ReferenceData).
ZorvaclassDefinition ATSFontQVXClass = ZorvaClass("ATSFontQVX")
                                           .dataSize(12)
                                           .destructor(ATSFontDestructor)
                                           .properties(Properties)
                                           .methods(Methods)
                                           .attributes(Attributes);
