#pragma once
// What the font classes of the ATS library share: their class records (registered by the library in its
// table order), the instance data layouts, new objects made through the framework, and the text encoding of
// font names.
#include "platform/sys/atsfont.h"
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/registration.h"
#include <cstdint>

// The class records, for the library's registration list.
extern ZorvaclassDefinition ATSFontListQVXClass;
extern ZorvaclassDefinition ATSFontNameQVXClass;
extern ZorvaclassDefinition ATSFontQVXClass;
extern ZorvaclassDefinition ATSFontIteratorQVXClass;
extern ZorvaclassDefinition ATSFontFamilyQVXClass;
extern ZorvaclassDefinition ATSFontFamilyIteratorQVXClass;
extern ZorvaclassDefinition ATSFontNotificationQVXClass;
extern ZorvaclassDefinition ATSFontMetricsQVXClass;

// Registers the twelve global functions: as the module ATSFontGlobalsQVX from framework 2013.0 up to (not
// including) 3000.0, else one method at a time.
void RegisterATSFontGlobals();

namespace FontPlugin {

// The instance data of the classes that hold one reference (fonts, families, iterators, notifications).
struct ReferenceData {
    bool release;           // offset 0: the object owns Handle
    std::int32_t lasterror; // offset 4
    std::int32_t handle;    // offset 8
};
static_assert(sizeof(ReferenceData) == 12);

template <typename T> T* data(ZorvaObject object, const ZorvaclassDefinition& record)
{
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(object) + record.dataOffset);
}

// A new object of the class (one reference, the caller's), or nil when the framework makes none.
ZorvaObject newInstance(const char* className);
// New font and family objects: Handle the reference; Release false for a font, true for a family.
ZorvaObject newFont(ATSFontRef font);
ZorvaObject newFamily(ATSFontFamilyRef family);

// The text encoding of a font name: platforms 0 and 3 UTF-16, platform 1 what the script and language give
// (MacRoman when nothing is known), any other platform the unknown encoding 65535.
std::uint32_t nameEncoding(std::int32_t platform, std::int32_t script, std::int32_t language);
// A framework string of a name's bytes in that encoding; UTF-16 names are big-endian in the font.
ZorvaString nameString(const void* bytes, std::size_t length, std::int32_t platform, std::int32_t script,
                       std::int32_t language);

// A String field of instance data holds the string's 32-bit id, the way the framework stores direct fields.
std::uint32_t stringId(ZorvaString string);
ZorvaString stringFromId(std::uint32_t id);

// The three steps both iterator classes share: Create into Handle, Reset of Handle, and Next into a new
// object (nil at the end or on a status).
using IteratorStart = OSStatus (*)(ATSFontContext, const void*, void*, ATSOptionFlags, std::uint32_t*);
using IteratorNext = OSStatus (*)(std::uint32_t, std::uint32_t*);
void startIterator(ReferenceData* d, IteratorStart create);
void resetIterator(ReferenceData* d, IteratorStart reset);
ZorvaObject nextOfIterator(ReferenceData* d, IteratorNext next, ZorvaObject (*make)(std::uint32_t));

void unlockString(ZorvaString string);
void lockObject(ZorvaObject object);
void unlockObject(ZorvaObject object);

inline void* fn(auto function)
{
    return reinterpret_cast<void*>(function);
}

// Direct fields of the reference-holding classes.
#define FONT_REFERENCE_PROPERTY_HANDLE                                                                       \
    {                                                                                                        \
        0, "Handle", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 8, {}                               \
    }
#define FONT_REFERENCE_PROPERTY_LASTERROR                                                                    \
    {                                                                                                        \
        0, "Lasterror", "Integer", 0, kZorvaDirectField, kZorvaDirectField, 4, {}                            \
    }
#define FONT_REFERENCE_PROPERTY_RELEASE                                                                      \
    {                                                                                                        \
        0, "Release", "Boolean", 0, kZorvaDirectField, kZorvaDirectField, 0, {}                              \
    }

} // namespace FontPlugin
