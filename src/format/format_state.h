#pragma once
// The state one low-level format builds up, in named records so that every step's
// signature shows what it reads and writes. The production drive owns one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/block_maps.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Where the block allocation takes its next blocks from; reset before every attempt.
struct AllocationCursors {
    uint16_t NextBlock = 0;            // sequential cursor
    uint16_t NextPairBlock = 0;        // pair cursor
    uint16_t ReservedPartner = kNoBlock;  // partner of the last pair, handed out next

    void Reset() { *this = AllocationCursors{}; }
};

// The allocation's choices taken at the start of the format from the option block
// (or from the last setting on the flash).
struct AllocationOptions {
    uint32_t Fatc = 0;            // FAT cache on (option ID13)
    uint32_t Dirc = 0;            // directory cache: 2 with option ID14, else 0
    uint32_t FlashTiming = 1;     // timing code of the setting sector (option ID0)
    uint32_t NotR733A2Base = 0;   // 1 unless the firmware byte is 0xA0
};

// The pages of every block the system structures use, fixed at the allocation stage.
struct PagePlan {
    uint32_t UsablePagesPerBlock = 0;
    // TestPageList in a reduced page mode, else the fixed full-page set.
    PageListArray PageList = EveryPage();
    uint32_t FirstListPage = 0;   // PageList[0]
};

inline constexpr std::size_t kFatCacheBlocks = 17;
inline constexpr std::size_t kDirCacheBlocks = 16;
inline constexpr std::size_t kMaxWindows = 256;       // one 16-bit entry each in 512 bytes
inline constexpr std::size_t kMaxSpareEntries = 256;

// What one attempt of the block allocation placed and chose; cleared at its start.
// The card information and the copy test read the disk size from here.
struct SystemStructures {
    uint16_t InfoBlock = kNoBlock;
    uint16_t AuxBlock = kNoBlock;
    uint16_t SpareBlock = kNoBlock;
    uint16_t FatTableBlock = kNoBlock;
    std::array<uint16_t, kFatCacheBlocks> FatBlocks = Filled<kFatCacheBlocks>();
    std::array<uint16_t, kDirCacheBlocks> DircBlocks = Filled<kDirCacheBlocks>();
    // The window blocks in window order (WindowCount of them).
    std::array<uint16_t, kMaxWindows> WindowBlocks = Filled<kMaxWindows>();
    uint32_t WindowCount = 0;
    uint32_t LastWindowPairs = 0;
    uint32_t OutOfBlocks = 0;
    // Spare blocks listed in the spare block (SpareCount of them).
    std::array<uint16_t, kMaxSpareEntries> SpareBlocks = Filled<kMaxSpareEntries>();
    uint32_t SpareCount = 0;
    // Last logical sector of the disk.
    uint32_t MaxLba = 0;
    uint32_t ClusterOffset = 0;

    template <std::size_t N>
    static std::array<uint16_t, N> Filled()
    {
        std::array<uint16_t, N> blocks{};
        blocks.fill(kNoBlock);
        return blocks;
    }
};

struct FormatState {
    BlockMaps Maps;
    SystemBlocks System;
    SortingState Sorting;
    AllocationCursors Cursors;
    AllocationOptions Allocation;
    PagePlan Pages;
    SystemStructures Structures;
    // Window parity of TakeReservedBlock: 0 for the first window after the drive is
    // built, then alternating for every window of every attempt.
    uint32_t WindowParity = 0;
};

} // namespace velmira
