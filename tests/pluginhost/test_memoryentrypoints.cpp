// Memory blocks and arrays of objects as the plug-ins reach them through the resolver.
#include "framework/pluginentrypoints_mem.h"
#include "framework/pluginhost.h"
#include "platform/sys/syshandles.h"
#include <gtest/gtest.h>

namespace {

// A name that does not resolve is reported with its spelling, but the null address still goes
// back, so the test carries on to its next line.
template <typename Fn> Fn entry(const char* name)
{
    auto address = reinterpret_cast<Fn>(PluginHost::resolve(name));
    EXPECT_NE(address, nullptr) << name;
    return address;
}

TEST(MemoryEntryPoints, BlocksAreZeroFilledOwnedBytesAndOnlyBlocksHaveThem)
{
    auto newBlock = entry<NewMemoryBlockFunc>("newMemoryBlock");
    auto bytesOf = entry<MemoryBlockGetPtrFunc>("memoryBlockGetPtr");
    auto sizeOf = entry<MemoryBlockGetSizeFunc>("memoryBlockGetSize");
    // The count is taken before the first handle is made, so the comparison at the end catches a
    // block or string that stays alive.
    const std::size_t before = Sys::liveHandles();

    ZorvaObject block = newBlock(64);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(bytesOf(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 16, 0u);
    EXPECT_EQ(MemoryBlock::size(block), 64);
    EXPECT_EQ(sizeOf(block), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    bytes[63] = 0xAB; // the whole size is writable
    EXPECT_EQ(bytesOf(block), bytes) << "the bytes stay where they are";

    // A size of 0 makes a real block: it has an address but no bytes to write. A negative size
    // makes none.
    ZorvaObject empty = newBlock(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(bytesOf(empty), nullptr);
    EXPECT_EQ(MemoryBlock::size(empty), 0);
    EXPECT_EQ(sizeOf(empty), 0);
    EXPECT_EQ(newBlock(-1), nullptr);

    // Anything else has no bytes: none, a string, an object of another class.
    EXPECT_EQ(bytesOf(nullptr), nullptr);
    ZorvaString text = PluginHost::newString(QStringLiteral("x"));
    EXPECT_EQ(bytesOf(reinterpret_cast<ZorvaObject>(text)), nullptr);
    // The size has to be -1 here, since 0 is the right answer for an empty block.
    EXPECT_EQ(sizeOf(nullptr), -1);
    EXPECT_EQ(sizeOf(reinterpret_cast<ZorvaObject>(text)), -1);
    Sys::release(text);

    Sys::release(block);
    Sys::release(empty);
    EXPECT_EQ(Sys::liveHandles(), before);
}

TEST(MemoryEntryPoints, ObjectArraysTakeAndGiveObjectsAndRefuseTheWrongKind)
{
    auto create = entry<RuntimeArrayCreateFunc>("RuntimeArrayCreateSingleDimBoundedArray");
    auto objectInsertProc = entry<ZorvaArrayInsertProcFunc>("PluginObjectArrayInsertProc");
    auto anyInsertProc = entry<ZorvaArrayInsertProcFunc>("RuntimeArrayDirectGetInsertProc");
    auto read = entry<RuntimeDirectReadObjectArrayFunc>("RuntimeDirectReadObjectArray");
    auto upperBound = entry<RuntimeUBoundFunc>("RuntimeUBound");

    ZorvaArray objects = create(kZorvaArrayOfObjects, -1);
    ASSERT_NE(objects, nullptr);
    ZorvaArrayInsertFunc insert = objectInsertProc(objects);
    ASSERT_NE(insert, nullptr);
    EXPECT_NE(anyInsertProc(objects), nullptr);
    ZorvaObject a = MemoryBlock::create(4);
    ZorvaObject b = MemoryBlock::create(8);
    // Insertion shifts what follows: [a], then [a, nil], then b at 1 pushes nil up to give [a, b,
    // nil], whose upper bound is 2.
    insert(objects, 0, a);
    insert(objects, 1, nullptr);
    insert(objects, 1, b);
    EXPECT_EQ(upperBound(objects), 2);
    EXPECT_EQ(read(objects, 0), a);
    EXPECT_EQ(read(objects, 1), b);
    // Index 2 holds nil and index 3 lies past the end, yet both read as null; the upper bound
    // tells them apart.
    EXPECT_EQ(read(objects, 2), nullptr);
    EXPECT_EQ(read(objects, 3), nullptr);
    EXPECT_EQ(read(objects, -1), nullptr);
    // One reference comes from create and one from the insertion.
    EXPECT_EQ(Sys::referenceCount(a), 2) << "the array holds its own reference";

    // A string does not go into an array of objects; an array of strings has no objects to read.
    ZorvaString text = PluginHost::newString(QStringLiteral("x"));
    insert(objects, 3, text);
    EXPECT_EQ(upperBound(objects), 2);
    ZorvaArray strings = create(kZorvaArrayOfStrings, -1);
    // The object-only entry point turns an array of strings down, while the general one gives an
    // insert function for it too.
    EXPECT_EQ(objectInsertProc(strings), nullptr);
    ASSERT_NE(anyInsertProc(strings), nullptr);
    anyInsertProc(strings)(strings, 0, text);
    EXPECT_EQ(read(strings, 0), nullptr);
    EXPECT_EQ(create(7, -1), nullptr);

    Sys::release(text);
    Sys::release(strings);
    // The array gives back its references to a and b as it goes, so a falls from 2 to 1 and the
    // test's own release is the last.
    Sys::release(objects);
    EXPECT_EQ(Sys::referenceCount(a), 1);
    Sys::release(a);
    Sys::release(b);
}

} // namespace
