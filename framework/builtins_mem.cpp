// The host's built-in MemoryBlock class. Blocks are made only by the host (for plug-ins through
// "newMemoryBlock"), so the class needs no registration: its objects carry a class record of their own that
// no plug-in can derive from. The bytes follow the object's header and size word.
#include "framework/pluginclass.h"
#include "framework/pluginentrypoints_mem.h"
#include "platform/sys/syshandles.h"
#include <cstring>

namespace {

// Header, then the size as 64 bits and 8 bytes of padding, so the bytes start 16-byte aligned.
constexpr std::size_t kSizeOffset = kZorvaObjectHeaderSize;
constexpr std::size_t kBytesOffset = kZorvaObjectHeaderSize + 8;
static_assert(kBytesOffset % 16 == 0);

const PluginClass& memoryBlockClass()
{
    static const PluginClass cls = [] {
        PluginClass c;
        c.name = QStringLiteral("MemoryBlock");
        c.library = QStringLiteral("(host)");
        return c;
    }();
    return cls;
}

} // namespace

namespace MemoryBlock {

ZorvaObject create(std::int32_t size)
{
    if (size < 0)
        return nullptr;
    ZorvaObject block = Sys::newObject(&memoryBlockClass(),
                                       kBytesOffset - kZorvaObjectHeaderSize + std::size_t(size), nullptr);
    if (!block)
        return nullptr;
    const std::uint64_t stored = std::uint64_t(size);
    std::memcpy(Sys::objectData(block) + kSizeOffset, &stored, sizeof stored);
    return block;
}

bool isBlock(ZorvaObject object)
{
    return object && Sys::kindOf(object) == Sys::Kind::Object && Sys::classOf(object) == &memoryBlockClass();
}

void* bytes(ZorvaObject block)
{
    return isBlock(block) ? Sys::objectData(block) + kBytesOffset : nullptr;
}

std::int32_t size(ZorvaObject block)
{
    if (!isBlock(block))
        return 0;
    std::uint64_t stored = 0;
    std::memcpy(&stored, Sys::objectData(block) + kSizeOffset, sizeof stored);
    return std::int32_t(stored);
}

} // namespace MemoryBlock
