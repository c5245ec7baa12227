#pragma once
// Objects, strings and arrays of the plug-in interface. Each is an entry of the ObjectTable; its first word
// holds its id (low 32 bits) and its kind (high 32 bits). A created handle carries one reference.
//
// Object: 24 bytes of header (id and kind, the class, the finalizer that runs the destructors), then the
// instance data of each class at the offsets the host assigned. Nothing in the header is a pointer the
// plug-in code follows.
// String: the layout of ZorvaStringLayout, with the text inline after it, followed by four zero bytes.
// Array: a growable list of string (or object) handles, each holding one reference.
#include "platform/sys/zorvaplugin.h"
#include <cstddef>
#include <cstdint>

namespace Sys {

// CF: a reference-counted value of corefoundation.h (Sys::CFBody).
enum class Kind : std::uint32_t { None = 0, Object = 1, String = 2, Array = 3, CF = 4 };

using Finalizer = void (*)(ZorvaObject);

// Handle -> id; 0 for nullptr.
std::uint32_t idOf(const void* handle);
Kind kindOf(const void* handle);
// id -> handle of the expected kind, nullptr for 0, stale or invented ids and ids of another kind.
ZorvaObject objectFromId(std::uint32_t id);
ZorvaString stringFromId(std::uint32_t id);

void retain(const void* handle);
void release(const void* handle);
std::int32_t referenceCount(const void* handle);
std::size_t liveHandles();

// A zero-filled object of kZorvaObjectHeaderSize + dataSize bytes. The finalizer runs when the last
// reference goes, before the memory is freed.
ZorvaObject newObject(const void* classRef, std::size_t dataSize, Finalizer finalizer);
const void* classOf(ZorvaObject object);
inline unsigned char* objectData(ZorvaObject object)
{
    return reinterpret_cast<unsigned char*>(object);
}

// A string of the given bytes (copied) and encoding code; nullptr when the length exceeds 2^31 - 1, when
// bytes is nullptr with a length, or when no memory can be had.
ZorvaString newString(const void* bytes, std::size_t length, std::uint32_t encoding);
const char* stringBytes(ZorvaString string); // zero-terminated; "" for nullptr
std::size_t stringLength(ZorvaString string);
std::uint32_t stringEncoding(ZorvaString string);
void setStringEncoding(ZorvaString string, std::uint32_t encoding);

// Stores a reference into a 32-bit id field: the new one is taken before the old one is given back, so
// storing the value a field already holds keeps it alive.
void storeId(std::uint32_t* field, const void* handle);

ZorvaArray newArray(std::int32_t elementType, std::int32_t upperBound);
std::int32_t arrayElementType(ZorvaArray array);
std::int32_t arrayUpperBound(ZorvaArray array); // -1 empty or nullptr
// Inserts value (taking a reference) at index; an index past the end appends. False for a bad index.
bool arrayInsert(ZorvaArray array, std::int32_t index, void* value);
void* arrayAt(ZorvaArray array, std::int32_t index); // nullptr outside the bounds

} // namespace Sys
