#pragma once
// Fixed-size byte buffers for one flash array (its programmed pages, its blocks' page
// slots) or one disk's command record (its data chunks), carved one after another from
// address space reserved for as many buffers as the owner can ever hold at once
// (reserved_memory.h), and reused through a free list once given back (an erased block,
// records that fell out of the log). A heap block of its own for each would make every
// thread's heap grow one memory page at a time, a system call that locks the whole
// process's address space: sixteen disks writing at once then queue behind each other.
// Where the system refuses the reservation, or once it is used up, the buffers come from
// heap slabs (the first of 16 buffers, each next one twice as large up to about 4 MB).
// Not thread-safe: the owner's disk serialises access.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/reserved_memory.h"

namespace velmira::sim {

class PageStore {
public:
    // Buffers of pageBytes bytes, at most maxBuffers of them held at once.
    PageStore(std::size_t pageBytes, std::size_t maxBuffers) : pageBytes_(pageBytes), maxBuffers_(maxBuffers) {}

    // A buffer of PageBytes() bytes, contents unspecified.
    uint8_t* Take();
    // Gives a buffer from Take back for reuse.
    void Give(uint8_t* page) { free_.push_back(page); }
    // Forgets every buffer (all pointers from Take become invalid) and frees the slabs.
    void Clear();

    std::size_t PageBytes() const { return pageBytes_; }
    // Bytes the slabs and the free list hold on the heap.
    std::size_t HeldBytes() const;

private:
    std::size_t pageBytes_;
    std::size_t maxBuffers_;
    ReservedMemory reserved_;       // taken on the first Take
    bool reserveTried_ = false;
    std::size_t reservedUsed_ = 0;  // buffers of reserved_ handed out at least once
    std::vector<std::unique_ptr<uint8_t[]>> slabs_;
    std::size_t lastSlabPages_ = 0;  // pages of the newest slab
    std::size_t lastSlabUsed_ = 0;   // of which handed out at least once
    std::size_t heldPages_ = 0;      // pages of every slab
    std::vector<uint8_t*> free_;
};

} // namespace velmira::sim
