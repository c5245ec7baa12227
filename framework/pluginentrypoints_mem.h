#pragma once
// Memory blocks and object arrays between the program and the plug-ins: the host's entry points and the
// program's own access to a block.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

// The host's built-in MemoryBlock: a zero-filled run of bytes owned by the object. A size below 0 gives
// none.
namespace MemoryBlock {
ZorvaObject create(std::int32_t size);
bool isBlock(ZorvaObject object);
// The first byte, or nullptr for none or an object that is no block; the bytes stay where they are while
// the block lives.
void* bytes(ZorvaObject block);
std::int32_t size(ZorvaObject block); // 0 for none
} // namespace MemoryBlock

extern "C" {
ZorvaObject hostNewMemoryBlock(std::int32_t size);      // "newMemoryBlock"
void* hostMemoryBlockGetPtr(ZorvaObject block);         // "memoryBlockGetPtr"
std::int32_t hostMemoryBlockGetSize(ZorvaObject block); // "memoryBlockGetSize"
ZorvaArray hostArrayCreateAny(std::int32_t elementType, std::int32_t upperBound);
ZorvaArrayInsertFunc hostObjectArrayInsertProc(ZorvaArray array); // "PluginObjectArrayInsertProc"
ZorvaArrayInsertFunc hostAnyArrayInsertProc(ZorvaArray array);    // "RuntimeArrayDirectGetInsertProc"
ZorvaObject hostDirectReadObjectArray(ZorvaArray array, std::int32_t index); // "RuntimeDirectReadObjectArray"
}
