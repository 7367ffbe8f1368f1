/*
 * Hands out equal-sized buffers in a fixed order of sources: returned buffers, then the
 * reservation, then heap slabs. Slabs are added and never resized, so a buffer stays where it is
 * until Clear.
 */
#include "sim/page_store.h"

#include <algorithm>

namespace velmira::sim {

namespace {
constexpr std::size_t kFirstSlabPages = 16;
constexpr std::size_t kMaxSlabBytes = std::size_t{4} << 20;  // taken from the system as it is used
} // namespace

uint8_t* PageStore::Take()
{
    if (!free_.empty()) {
        uint8_t* page = free_.back();
        free_.pop_back();
        return page;
    }
    // Set before the attempt, so a refused reservation is not tried again on every Take.
    if (!reserveTried_) {
        reserveTried_ = true;
        reserved_ = ReservedMemory(maxBuffers_ * pageBytes_);
    }
    if (reserved_ && reservedUsed_ < maxBuffers_)
        return reserved_.Data() + reservedUsed_++ * pageBytes_;
    if (lastSlabUsed_ == lastSlabPages_) {
        // With 2112-byte buffers the limit is 4194304 / 2112 = 1985: slabs hold 16, 32 and so on
        // up to 1024, then 1985.
        const std::size_t largest = std::max<std::size_t>(1, kMaxSlabBytes / pageBytes_);
        lastSlabPages_ = slabs_.empty() ? std::min(kFirstSlabPages, largest) : std::min(2 * lastSlabPages_, largest);
        slabs_.push_back(std::make_unique_for_overwrite<uint8_t[]>(lastSlabPages_ * pageBytes_));
        lastSlabUsed_ = 0;
        heldPages_ += lastSlabPages_;
    }
    return slabs_.back().get() + lastSlabUsed_++ * pageBytes_;
}

void PageStore::Clear()
{
    free_.clear();
    free_.shrink_to_fit();
    slabs_.clear();
    reserved_ = ReservedMemory();
    reserveTried_ = false;
    reservedUsed_ = 0;
    lastSlabPages_ = lastSlabUsed_ = heldPages_ = 0;
}

std::size_t PageStore::HeldBytes() const
{
    // Slabs count in full, the reservation only as far as it was handed out.
    return (reservedUsed_ + heldPages_) * pageBytes_ + free_.capacity() * sizeof(uint8_t*) +
           slabs_.capacity() * sizeof(slabs_[0]);
}

} // namespace velmira::sim
