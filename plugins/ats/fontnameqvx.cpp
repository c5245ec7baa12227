// ATSFontNameQVX: one entry of a font's name table, and the text encoding that belongs to its codes.
#include "plugins/ats/fontshared.h"

using namespace FontPlugin;

namespace {
// The string is held as a 32-bit id so that the layout stays the same whatever the size of a
// pointer.
struct NameData {
    std::uint32_t name; // the id of the Name string; the object holds one reference
    std::int32_t nameCode;
    std::int32_t platformCode;
    std::int32_t scriptCode;
    std::int32_t languageCode;
};
// The property offsets and the data size below rely on these 20 bytes, as does FontName in
// fontlistqvx.cpp, which fills them.
static_assert(sizeof(NameData) == 20);

void ATSFontNameDestructor(ZorvaObject object)
{
    auto* d = data<NameData>(object, ATSFontNameQVXClass);
    // The id is taken out and the field cleared before the reference is given up, so the object
    // does not name a string that may already be gone.
    const std::uint32_t id = d->name;
    d->name = 0;
    unlockString(stringFromId(id));
}

// Works on the codes passed in and needs no object, which is why it stands among the shared
// methods.
std::int32_t ATSFontNameQVX_FindEncoding(std::int32_t platform, std::int32_t script, std::int32_t language)
{
    return static_cast<std::int32_t>(nameEncoding(platform, script, language));
}

// The offsets 0, 4, 8, 12 and 16 are those of the NameData fields in order; moving a field means
// changing its entry here.
Zorvaproperty Properties[] = {
    {0, "Name", "String", 0, kZorvaDirectField, kZorvaDirectField, 0, {}},
    {0, "NameCode", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}},
    {0, "PlatformCode", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 8, {}},
    {0, "ScriptCode", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 12, {}},
    {0, "LanguageCode", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 16, {}},
};

Zorvamethod SharedMethods[] = {
    {fn(ATSFontNameQVX_FindEncoding),
     nullptr,
     "FindEncoding(platform as integer, script as integer, language as integer) as integer",
     0,
     {}},
};

Zorvaattribute Attributes[] = {{"Deprecated", "\"CTFontQVX\""}};
} // namespace

// No constructor is set: the values are filled in from outside after the object has been made.
ZorvaclassDefinition ATSFontNameQVXClass = ZorvaClass("ATSFontNameQVX")
                                               .dataSize(20)
                                               .destructor(ATSFontNameDestructor)
                                               .properties(Properties)
                                               .attributes(Attributes)
                                               .sharedMethods(SharedMethods);
