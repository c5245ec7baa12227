#pragma once
// What the classes of the ATS library share: their records, the host entry points they call, their instance
// data and the number conversions at the text library's boundary.
#include "platform/sys/textlayout/textnumbers.h"
#include "platform/sys/zorvaplugin.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/registration.h"
#include <cstdint>

// The class records, one per file.
extern ZorvaclassDefinition ATSPathEventsClass;
extern ZorvaclassDefinition ATSUTabClass;
extern ZorvaclassDefinition ATSUTextLayoutClass;
extern ZorvaclassDefinition ATSFontGlyphClass;
extern ZorvaclassDefinition ATSFontGlyphListClass;
extern ZorvaclassDefinition ATSUStyleClass;

namespace ATS {

extern HostEntry<PluginNewInstanceFunc> newInstance;
extern HostEntry<ZorvaLockObjectFunc> lockObject;
extern HostEntry<ZorvaLockObjectFunc> unlockObject;
extern HostEntry<ZorvaLockStringFunc> lockString;
extern HostEntry<ZorvaLockStringFunc> unlockString;
extern HostEntry<MemoryBlockGetPtrFunc> memoryBlockGetPtr;
extern HostEntry<MemoryBlockGetSizeFunc> memoryBlockGetSize;

// A new object of the class, or nullptr when the host makes none.
ZorvaObject create(const char* className);
void lock(ZorvaObject object);
void unlock(ZorvaObject object);
// The address of a memory block's bytes; nullptr for none or without the entry point.
void* blockBytes(ZorvaObject block);
// A memory block's size in bytes; -1 for none, an object that is no block, or without the entry point.
std::int64_t blockSize(ZorvaObject block);

// The instance data of the class inside an object (also one of a program subclass).
template <typename Data> Data* data(ZorvaObject object, const ZorvaclassDefinition& cls)
{
    return object ? reinterpret_cast<Data*>(reinterpret_cast<unsigned char*>(object) + cls.dataOffset)
                  : nullptr;
}

// The three direct fields every reference-holding class starts with.
struct HandleData {
    std::uint8_t release;
    std::uint8_t padding[3];
    std::int32_t lasterror;
    std::uint32_t handle;
};
static_assert(sizeof(HandleData) == 12);

inline double fromFixed(TextFixed value)
{
    return textnumbers::doubleFromFixed(value);
}
inline double fromFract(TextFract value)
{
    return textnumbers::doubleFromFract(value);
}

// The style handle of a style object; 0 for none.
std::uint32_t styleHandle(ZorvaObject style);

} // namespace ATS

// Function addresses in records.
template <typename F> void* fn(F function)
{
    return reinterpret_cast<void*>(function);
}

// The outline walks of ATSUStyleQVX, beside the events they raise.
std::int32_t ATSUStyleQVX_GlyphGetQuadraticPaths(ZorvaObject style, ZorvaObject pathEvents,
                                                 std::int32_t glyphID);
std::int32_t ATSUStyleQVX_GlyphGetCubicPaths(ZorvaObject style, ZorvaObject pathEvents, std::int32_t glyphID);

// ATSFontGlyphListQVX's instance data: Count at offset 4 as the framework reads it; the glyph storage sits in
// the padding behind it (the record's 8 bytes are registered as 16), since a pointer does not fit offset 0.
struct GlyphStorage;
struct GlyphListData {
    std::uint32_t unused;
    std::int32_t count;
    GlyphStorage* storage;
};
static_assert(sizeof(GlyphListData) == 16);

// Hands glyph objects (one reference each, taken over) to a list object.
void ATSFontGlyphList_adopt(ZorvaObject list, ZorvaObject* glyphs, std::int32_t count);
