#pragma once
// The command record of a simulated disk: the last `Limit()` commands it answered,
// oldest first, with the data of its vendor commands (up to 4 KB each). The entries
// live in one ring and the data in 1 MB chunks, so the tens of thousands of records of
// a production cost a few large allocations instead of two small ones per command: a
// small long-lived allocation grows its thread's heap a memory page at a time, a system
// call that locks the whole process's address space, and sixteen disks recording at
// once then queue behind each other. For the same reason the chunks come from a store
// of fixed-size buffers (page_store.h) reserved for as many as a full log of 4 KB
// records needs, and a chunk the oldest records leave goes back to it for the newest.
// Not thread-safe: the owning disk serialises access.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "device/scsi_command.h"
#include "sim/page_store.h"

namespace velmira::sim {

struct CommandRecord {
    uint64_t sequence = 0;        // 0, 1, 2, ... per disk
    Cdb cdb{};
    DataDirection direction = DataDirection::None;
    uint32_t length = 0;
    bool ok = false;
    uint32_t stationMs = 0;       // StationClock().TickCount() when it arrived
    uint32_t deviceUs = 0;        // device time the command took
    std::vector<uint8_t> dataOut; // vendor commands only (byte 0 = FF or FE), up to 4 KB
};

class CommandLog {
public:
    // Keeps `record` (its dataOut is not read) with `dataOut` as its data; the oldest
    // record goes when the log holds Limit() already.
    void Add(const CommandRecord& record, std::span<const uint8_t> dataOut);
    // Every record kept, oldest first, each with its data.
    std::vector<CommandRecord> Records() const;
    void Clear();
    std::size_t Limit() const { return limit_; }
    // Drops the oldest records beyond the new limit.
    void SetLimit(std::size_t limit);
    std::size_t Size() const { return count_; }

private:
    // A record without its data: plain bytes, so the ring's memory is touched only as it
    // fills.
    struct Entry {
        uint64_t sequence;
        uint64_t dataAt;  // position in the data stream
        uint32_t length, stationMs, deviceUs, dataSize;
        Cdb cdb;
        DataDirection direction;
        bool ok;
    };
    static constexpr uint64_t kChunkBytes = 1u << 20;
    static constexpr std::size_t kFirstRingEntries = 65536;

    Entry& At(std::size_t i) { return ring_[(head_ + i) % capacity_]; }
    const Entry& At(std::size_t i) const { return ring_[(head_ + i) % capacity_]; }
    void Grow();
    void DropOldest();
    uint64_t Store(std::span<const uint8_t> bytes);

    std::unique_ptr<Entry[]> ring_;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    static constexpr std::size_t kDefaultLimit = 65536;
    std::size_t limit_ = kDefaultLimit;
    // The data stream: chunk k of chunks_ holds positions [(firstChunk_ + k) x 1 MB, +1 MB).
    std::deque<uint8_t*> chunks_;
    uint64_t firstChunk_ = 0;
    uint64_t end_ = 0;  // position of the next byte
    // Reserved for the usual limit, and the chunk each end may leave part empty; a
    // larger limit takes further chunks from the heap.
    PageStore chunkStore_{kChunkBytes, kDefaultLimit * 4096 / kChunkBytes + 2};
};

} // namespace velmira::sim
