#pragma once
// The table behind every object, string and array handed across the plug-in interface. An entry is found by a
// 32-bit id made of its slot and a generation that changes each time the slot is given back, so an id kept
// after its handle died, or one that never was handed out, reads as nil and is never dereferenced.
//
// The table grows in segments that never move: a lookup and a reference change take no lock and allocate
// nothing, so code running inside a signal handler may use them. Only adding and removing entries lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ObjectTable {
public:
    static constexpr std::uint32_t kSlotBits = 20;
    static constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
    static constexpr std::uint32_t kSegmentBits = 12;
    static constexpr std::uint32_t kSegmentSize = 1u << kSegmentBits;
    static constexpr std::uint32_t kSegmentCount = 1u << (kSlotBits - kSegmentBits);
    static constexpr std::uint32_t kMaxGeneration = (1u << (32 - kSlotBits)) - 1;

    static ObjectTable& instance();

    // A new entry with one reference; 0 when the table is full.
    std::uint32_t insert(void* handle);
    // The live handle of id, or nullptr for 0, a stale id or an invented one.
    void* lookup(std::uint32_t id) const;
    // Adds a reference; false when id is not live.
    bool retain(std::uint32_t id);
    // Drops a reference; true when it was the last one (the caller then finalizes and removes the entry).
    bool release(std::uint32_t id);
    // Gives the slot back: its id reads nil from now on.
    void remove(std::uint32_t id);
    std::int32_t referenceCount(std::uint32_t id) const;
    std::size_t liveCount() const { return live_.load(std::memory_order_relaxed); }

private:
    struct Entry {
        std::atomic<void*> handle{nullptr};
        std::atomic<std::uint32_t> generation{1};
        std::atomic<std::int32_t> references{0};
        std::uint32_t nextFree = 0; // slot + 1 of the next free entry, 0 none
    };
    Entry* entry(std::uint32_t id) const;

    std::atomic<Entry*> segments_[kSegmentCount] = {};
    std::mutex mutex_;
    std::uint32_t freeHead_ = 0;
    std::uint32_t used_ = 0;
    std::atomic<std::size_t> live_{0};
};
