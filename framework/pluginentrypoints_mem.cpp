// The host's entry points for memory blocks and arrays of objects. None lets a C++ exception escape.
#include "framework/pluginentrypoints_mem.h"
#include "platform/sys/syshandles.h"

extern "C" {

ZorvaObject hostNewMemoryBlock(std::int32_t size)
{
    try {
        return MemoryBlock::create(size);
    } catch (...) {
        return nullptr;
    }
}

void* hostMemoryBlockGetPtr(ZorvaObject block)
{
    return MemoryBlock::bytes(block);
}

std::int32_t hostMemoryBlockGetSize(ZorvaObject block)
{
    return MemoryBlock::isBlock(block) ? MemoryBlock::size(block) : -1;
}

ZorvaArray hostArrayCreateAny(std::int32_t elementType, std::int32_t upperBound)
{
    try {
        return Sys::newArray(elementType, upperBound);
    } catch (...) {
        return nullptr;
    }
}

namespace {
void insertElement(ZorvaArray array, std::int32_t index, void* value)
{
    try {
        Sys::arrayInsert(array, index, value);
    } catch (...) {
    }
}
} // namespace

ZorvaArrayInsertFunc hostObjectArrayInsertProc(ZorvaArray array)
{
    return Sys::arrayElementType(array) == kZorvaArrayOfObjects ? &insertElement : nullptr;
}

ZorvaArrayInsertFunc hostAnyArrayInsertProc(ZorvaArray array)
{
    const std::int32_t type = Sys::arrayElementType(array);
    return type == kZorvaArrayOfObjects || type == kZorvaArrayOfStrings ? &insertElement : nullptr;
}

ZorvaObject hostDirectReadObjectArray(ZorvaArray array, std::int32_t index)
{
    // The array keeps its reference; the caller takes one of its own when it keeps the element.
    if (Sys::arrayElementType(array) != kZorvaArrayOfObjects)
        return nullptr;
    return static_cast<ZorvaObject>(Sys::arrayAt(array, index));
}

} // extern "C"
