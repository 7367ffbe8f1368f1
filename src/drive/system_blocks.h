#pragma once
// Where the controller's system structures lie on the flash: the boot block, the two
// firmware blocks, the backup block of the defect tables and the blocks that hold the
// sorting tables. kNoBlock / -1 = none.

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/block_maps.h"

namespace velmira {

inline constexpr std::size_t kTableBlockEntries = 20;

struct SystemBlocks {
    // Found by the boot-block search of the format or placed by the allocation.
    uint16_t BootBlock = kNoBlock;
    // The two firmware blocks, set by the firmware install.
    std::array<uint16_t, 2> IspBlocks{kNoBlock, kNoBlock};
    // Placement of the firmware copies in their blocks, set by the firmware install:
    // image page i at page IspCopyStride x i + IspCopyIndex.
    uint32_t IspCopyIndex = 0;
    uint32_t IspCopyStride = 0;
    // Sector address of the backup block's first used page: from the card information
    // page (old defect tables) or chosen when the backup is written; -1 = none.
    int32_t BackupBlockAddress = -1;
    // Blocks of the sorting tables on the flash; the first eight are kept by every
    // bulk erase.
    std::array<uint16_t, kTableBlockEntries> TableBlocks = [] {
        std::array<uint16_t, kTableBlockEntries> t{};
        t.fill(kNoBlock);
        return t;
    }();

    // A repair rebuilds the system structures from scratch.
    void ForgetPlacedBlocks()
    {
        BootBlock = kNoBlock;
        IspBlocks = {kNoBlock, kNoBlock};
    }
};

} // namespace velmira
