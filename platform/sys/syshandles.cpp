/*
 * Keeps strings, arrays, objects and CF items behind one kind of handle: a pointer to a block that
 * starts with an id and a kind. ObjectTable maps the id to the block and does the reference
 * counting, so retain and release go through the id. The creating functions allocate, fill in and
 * then register a block, and free it again if no id is to be had. When release drops the last
 * reference, finalize tears the block down by its kind. The accessors check the kind first and
 * give a neutral answer for null or a handle of another kind.
 */
#include "platform/sys/syshandles.h"
#include "platform/sys/corefoundation.h"
#include "platform/sys/objecttable.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Sys {
namespace {

// Has to stay the first member of each block type here, since headerOf reads any handle as a
// Header without knowing its kind.
struct Header {
    std::uint32_t id;
    std::uint32_t kind;
};
static_assert(sizeof(Header) == sizeof(ZorvaWord));

// An object's own data follows directly after this. newObject allocates by kZorvaObjectHeaderSize
// but writes through this struct, so the two sizes must agree.
struct ObjectHeader {
    Header header;
    const void* classRef;
    Finalizer finalizer;
};
static_assert(sizeof(ObjectHeader) == kZorvaObjectHeaderSize);

// Holds a vector, so it is made with new and ended with delete, unlike the calloc blocks of
// objects and strings. An element is null or holds one reference.
struct ArrayBody {
    Header header;
    std::int32_t elementType;
    std::vector<void*> elements;
};

const Header* headerOf(const void* handle)
{
    return static_cast<const Header*>(handle);
}

// Writes the kind before the table learns of the block. An id of 0 means the table took nothing:
// the result is null and the caller still owns the memory.
void* registered(void* handle, Kind kind)
{
    auto* header = static_cast<Header*>(handle);
    header->kind = static_cast<std::uint32_t>(kind);
    header->id = ObjectTable::instance().insert(handle);
    return header->id ? handle : nullptr;
}

// The kind check keeps a string's id from coming back as an object. No reference is added for the
// caller.
void* fromId(std::uint32_t id, Kind kind)
{
    void* handle = ObjectTable::instance().lookup(id);
    return handle && headerOf(handle)->kind == static_cast<std::uint32_t>(kind) ? handle : nullptr;
}

void finalize(void* handle)
{
    const auto* header = headerOf(handle);
    const std::uint32_t id = header->id;
    switch (static_cast<Kind>(header->kind)) {
    case Kind::Object: {
        auto* object = static_cast<ObjectHeader*>(handle);
        // The finalizer runs while the block is still allocated and its id not yet removed, so it
        // can use the object's data.
        if (object->finalizer)
            object->finalizer(static_cast<ZorvaObject>(handle));
        ObjectTable::instance().remove(id);
        std::free(handle);
        break;
    }
    case Kind::String:
        ObjectTable::instance().remove(id);
        std::free(handle);
        break;
    case Kind::Array: {
        auto* array = static_cast<ArrayBody*>(handle);
        ObjectTable::instance().remove(id);
        // Gives back the references arrayInsert took; this can finalize elements in turn. Null
        // elements are ignored by release.
        for (void* element : array->elements)
            release(element);
        delete array;
        break;
    }
    // Neither the table entry nor the memory is touched here; both are left to cfFinalize.
    case Kind::CF:
        cfFinalize(handle);
        break;
    case Kind::None:
        break;
    }
}

ArrayBody* arrayBody(ZorvaArray array)
{
    return array && kindOf(array) == Kind::Array ? reinterpret_cast<ArrayBody*>(array) : nullptr;
}

ZorvaStringLayout* layoutOf(ZorvaString string)
{
    return string && kindOf(string) == Kind::String ? reinterpret_cast<ZorvaStringLayout*>(string) : nullptr;
}

} // namespace

std::uint32_t idOf(const void* handle)
{
    return handle ? headerOf(handle)->id : 0;
}

Kind kindOf(const void* handle)
{
    return handle ? static_cast<Kind>(headerOf(handle)->kind) : Kind::None;
}

ZorvaObject objectFromId(std::uint32_t id)
{
    return static_cast<ZorvaObject>(fromId(id, Kind::Object));
}

ZorvaString stringFromId(std::uint32_t id)
{
    return static_cast<ZorvaString>(fromId(id, Kind::String));
}

void retain(const void* handle)
{
    if (handle)
        ObjectTable::instance().retain(headerOf(handle)->id);
}

void release(const void* handle)
{
    // The table says when the last reference is gone. Counting does not change the block, so const
    // handles are accepted and the const is cast away only for the teardown.
    if (handle && ObjectTable::instance().release(headerOf(handle)->id))
        finalize(const_cast<void*>(handle));
}

std::int32_t referenceCount(const void* handle)
{
    return handle ? ObjectTable::instance().referenceCount(headerOf(handle)->id) : 0;
}

std::size_t liveHandles()
{
    return ObjectTable::instance().liveCount();
}

ZorvaObject newObject(const void* classRef, std::size_t dataSize, Finalizer finalizer)
{
    // calloc leaves the object's data zeroed behind the header.
    void* memory = std::calloc(1, kZorvaObjectHeaderSize + dataSize);
    if (!memory)
        return nullptr;
    auto* object = static_cast<ObjectHeader*>(memory);
    object->classRef = classRef;
    object->finalizer = finalizer;
    // The block is freed directly on failure, so the finalizer does not run for an object that
    // never got an id.
    if (!registered(memory, Kind::Object)) {
        std::free(memory);
        return nullptr;
    }
    return static_cast<ZorvaObject>(memory);
}

const void* classOf(ZorvaObject object)
{
    return object && kindOf(object) == Kind::Object ? reinterpret_cast<ObjectHeader*>(object)->classRef
                                                    : nullptr;
}

ZorvaString newString(const void* bytes, std::size_t length, std::uint32_t encoding)
{
    // Null bytes are accepted with length 0 and give a real, empty string. The upper limit keeps
    // lengths within a signed 32-bit integer.
    if (length > static_cast<std::size_t>(INT32_MAX) || (!bytes && length > 0))
        return nullptr;
    // The storage sits right after the layout: one byte before the text, then the text and four zero bytes so
    // that the text ends in a zero in every unit width.
    const std::size_t size = sizeof(ZorvaStringLayout) + 1 + length + 4;
    // calloc supplies the zeros: for 5 bytes of text, 10 bytes follow the layout, with the text at
    // 1 to 5 and zeros at 0 and 6 to 9.
    void* memory = std::calloc(1, size);
    if (!memory)
        return nullptr;
    auto* layout = static_cast<ZorvaStringLayout*>(memory);
    char* storage = static_cast<char*>(memory) + sizeof(ZorvaStringLayout);
    if (length > 0)
        std::memcpy(storage + 1, bytes, length);
    layout->storage = storage;
    layout->byteLength = length;
    layout->encoding = encoding;
    if (!registered(memory, Kind::String)) {
        std::free(memory);
        return nullptr;
    }
    return static_cast<ZorvaString>(memory);
}

// Points into the string's own block, so it is good only while the handle lives. The result is
// never null, and the text may contain zero bytes: take the size from stringLength.
const char* stringBytes(ZorvaString string)
{
    const ZorvaStringLayout* layout = layoutOf(string);
    return layout ? layout->storage + 1 : "";
}

std::size_t stringLength(ZorvaString string)
{
    const ZorvaStringLayout* layout = layoutOf(string);
    return layout ? layout->byteLength : 0;
}

std::uint32_t stringEncoding(ZorvaString string)
{
    const ZorvaStringLayout* layout = layoutOf(string);
    return layout ? static_cast<std::uint32_t>(layout->encoding) : kZorvaEncodingUnknown;
}

// Changes the label only; the bytes are not converted.
void setStringEncoding(ZorvaString string, std::uint32_t encoding)
{
    if (ZorvaStringLayout* layout = layoutOf(string))
        layout->encoding = encoding;
}

// Moves a reference held by an id field from the old handle to the new one. The new one is
// retained first: storing a handle again whose count is 1 takes it to 2 and back to 1, where the
// other order would finalize it.
void storeId(std::uint32_t* field, const void* handle)
{
    const std::uint32_t old = *field;
    retain(handle);
    *field = idOf(handle);
    // The field already holds the new id here, in case a finalizer reads it. An old id that the
    // table does not find releases nothing.
    if (void* previous = ObjectTable::instance().lookup(old))
        release(previous);
}

ZorvaArray newArray(std::int32_t elementType, std::int32_t upperBound)
{
    if (elementType != kZorvaArrayOfStrings && elementType != kZorvaArrayOfObjects)
        return nullptr;
    // The bound is the last index, not a count: 4 makes five null elements and -1 an empty array.
    if (upperBound < -1)
        return nullptr;
    auto* array = new (std::nothrow) ArrayBody{};
    if (!array)
        return nullptr;
    array->elementType = elementType;
    try {
        array->elements.assign(static_cast<std::size_t>(upperBound + 1), nullptr);
    } catch (const std::bad_alloc&) {
        delete array;
        return nullptr;
    }
    if (!registered(array, Kind::Array)) {
        delete array;
        return nullptr;
    }
    return reinterpret_cast<ZorvaArray>(array);
}

std::int32_t arrayElementType(ZorvaArray array)
{
    const ArrayBody* body = arrayBody(array);
    return body ? body->elementType : 0;
}

// -1 stands both for an empty array and for a handle that is no array.
std::int32_t arrayUpperBound(ZorvaArray array)
{
    const ArrayBody* body = arrayBody(array);
    return body ? static_cast<std::int32_t>(body->elements.size()) - 1 : -1;
}

bool arrayInsert(ZorvaArray array, std::int32_t index, void* value)
{
    ArrayBody* body = arrayBody(array);
    if (!body || index < 0)
        return false;
    const Kind expected = body->elementType == kZorvaArrayOfStrings ? Kind::String : Kind::Object;
    if (value && kindOf(value) != expected)
        return false;
    // An index past the end appends: with 3 elements, index 10 becomes position 3. Otherwise the
    // elements from there on move up by one.
    const auto position = std::min<std::size_t>(static_cast<std::size_t>(index), body->elements.size());
    try {
        body->elements.insert(body->elements.begin() + static_cast<std::ptrdiff_t>(position), value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Retained only once the element is in, so a failed insert leaves the count as it was.
    retain(value);
    return true;
}

// The element is lent, not retained. Null means an empty element as well as an index out of range.
void* arrayAt(ZorvaArray array, std::int32_t index)
{
    const ArrayBody* body = arrayBody(array);
    if (!body || index < 0 || static_cast<std::size_t>(index) >= body->elements.size())
        return nullptr;
    return body->elements[static_cast<std::size_t>(index)];
}

} // namespace Sys
