/*
 * Owns one anonymous private mapping: the constructor maps it, a move hands pointer and size over
 * and leaves the source empty, and Release unmaps.
 */
#include "sim/reserved_memory.h"

#include <sys/mman.h>

#include <utility>

namespace velmira::sim {

ReservedMemory::ReservedMemory(std::size_t bytes)
{
    if (bytes == 0)
        return;
    // No swap is set aside for it: only what is written is ever backed.
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A refused mapping leaves the object empty, which callers see through operator bool.
    if (at == MAP_FAILED)
        return;
    data_ = static_cast<uint8_t*>(at);
    size_ = bytes;
}

ReservedMemory::~ReservedMemory() { Release(); }

ReservedMemory::ReservedMemory(ReservedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

ReservedMemory& ReservedMemory::operator=(ReservedMemory&& other) noexcept
{
    // Assigning an object to itself must skip Release, which would unmap the region it is to keep.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ReservedMemory::Release()
{
    if (data_ != nullptr)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace velmira::sim
