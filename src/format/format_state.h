#pragma once
// The state one low-level format builds up, in named records so that every step's
// signature shows what it reads and writes. The production drive owns one.

#include <array>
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

struct FormatState {
    BlockMaps Maps;
    SystemBlocks System;
    SortingState Sorting;
    AllocationCursors Cursors;
    AllocationOptions Allocation;
    PagePlan Pages;
};

} // namespace velmira
