#pragma once
// Address space taken from the system in one piece for a store that grows: the kernel
// gives it memory page by page as it is first written, so growing the store needs no
// further system call. Allocating as it grows instead (a new heap block, or a heap that
// grows by a memory page) is a call that locks the whole process's address space, and
// sixteen disks filling their flash at once then queue behind each other and behind
// every page fault. Empty when the system refuses the reservation; callers then fall
// back to the heap.

#include <cstddef>
#include <cstdint>

namespace velmira::sim {

class ReservedMemory {
public:
    ReservedMemory() = default;
    explicit ReservedMemory(std::size_t bytes);
    ~ReservedMemory();
    ReservedMemory(ReservedMemory&& other) noexcept;
    ReservedMemory& operator=(ReservedMemory&& other) noexcept;
    ReservedMemory(const ReservedMemory&) = delete;
    ReservedMemory& operator=(const ReservedMemory&) = delete;

    uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void Release();

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace velmira::sim
