/*
 * Maps 32-bit ids to handles, with the slot in the low 20 bits and the slot's generation in the
 * upper 12. Every access by id goes through entry, which rejects an id whose generation no longer
 * matches. An entry lives from insert to remove; release only reports the last reference, and the
 * caller must then call remove. The mutex guards the free list, used_ and the creation of
 * segments.
 */
#include "platform/sys/objecttable.h"

ObjectTable& ObjectTable::instance()
{
    static ObjectTable table;
    return table;
}

ObjectTable::Entry* ObjectTable::entry(std::uint32_t id) const
{
    if (id == 0)
        return nullptr;
    // For example, id 0x101388 is generation 1, slot 5000: segment 5000 >> 12 = 1, index 5000 &
    // 4095 = 904.
    const std::uint32_t slot = id & kSlotMask;
    Entry* segment = segments_[slot >> kSegmentBits].load(std::memory_order_acquire);
    if (!segment)
        return nullptr;
    Entry* e = &segment[slot & (kSegmentSize - 1)];
    if (e->generation.load(std::memory_order_acquire) != (id >> kSlotBits))
        return nullptr;
    return e;
}

std::uint32_t ObjectTable::insert(void* handle)
{
    std::lock_guard lock(mutex_);
    std::uint32_t slot;
    // Freed slots are reused before new ones are taken. freeHead_ holds slot + 1, so 0 can mean an
    // empty list although slot 0 is valid.
    if (freeHead_ != 0) {
        slot = freeHead_ - 1;
        Entry& e = segments_[slot >> kSegmentBits].load(std::memory_order_relaxed)[slot & (kSegmentSize - 1)];
        freeHead_ = e.nextFree;
    } else {
        if (used_ > kSlotMask)
            return 0;
        slot = used_++;
        const std::uint32_t index = slot >> kSegmentBits;
        if (!segments_[index].load(std::memory_order_relaxed))
            segments_[index].store(new Entry[kSegmentSize], std::memory_order_release);
    }
    Entry& e = segments_[slot >> kSegmentBits].load(std::memory_order_relaxed)[slot & (kSegmentSize - 1)];
    e.references.store(1, std::memory_order_relaxed);
    // The handle is stored after the count, with release order, so a reader that sees the handle
    // also sees the reference of 1.
    e.handle.store(handle, std::memory_order_release);
    live_.fetch_add(1, std::memory_order_relaxed);
    return slot | (e.generation.load(std::memory_order_relaxed) << kSlotBits);
}

void* ObjectTable::lookup(std::uint32_t id) const
{
    const Entry* e = entry(id);
    return e ? e->handle.load(std::memory_order_acquire) : nullptr;
}

bool ObjectTable::retain(std::uint32_t id)
{
    Entry* e = entry(id);
    if (!e || !e->handle.load(std::memory_order_acquire))
        return false;
    e->references.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool ObjectTable::release(std::uint32_t id)
{
    Entry* e = entry(id);
    if (!e || !e->handle.load(std::memory_order_acquire))
        return false;
    // fetch_sub gives the old count, so 1 means this call dropped the last reference. The handle
    // stays readable until remove, which lets the caller finalize the object.
    return e->references.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

std::int32_t ObjectTable::referenceCount(std::uint32_t id) const
{
    const Entry* e = entry(id);
    return e && e->handle.load(std::memory_order_acquire) ? e->references.load(std::memory_order_relaxed) : 0;
}

void ObjectTable::remove(std::uint32_t id)
{
    std::lock_guard lock(mutex_);
    Entry* e = entry(id);
    if (!e || !e->handle.load(std::memory_order_relaxed))
        return;
    e->handle.store(nullptr, std::memory_order_release);
    // The new generation makes every id handed out for the old entry stale. After 4095 it wraps to
    // 1.
    const std::uint32_t generation = e->generation.load(std::memory_order_relaxed);
    // Generation 0 is never used, so no id is ever 0.
    e->generation.store(generation >= kMaxGeneration ? 1 : generation + 1, std::memory_order_release);
    const std::uint32_t slot = id & kSlotMask;
    e->nextFree = freeHead_;
    freeHead_ = slot + 1;
    live_.fetch_sub(1, std::memory_order_relaxed);
}
