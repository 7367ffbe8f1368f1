#pragma once
// Block maps over the global block numbers (the blocks of all chip enables counted in
// chip-enable order): one bit per block, block n = bit n % 8 of byte n / 8, set =
// usable. The scan, the sorting and the defect tables fill them; the block
// allocation takes blocks out of them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmira {

inline constexpr std::size_t kBlockMapBytes = 16384;  // 131,072 blocks
inline constexpr uint16_t kNoBlock = 0xFFFF;

using BlockMap = std::array<uint8_t, kBlockMapBytes>;

inline bool BlockUsable(const BlockMap& map, uint32_t block)
{
    return block / 8 < map.size() && (map[block / 8] >> (block % 8) & 1) != 0;
}

inline void MarkBlockUsable(BlockMap& map, uint32_t block)
{
    if (block / 8 < map.size())
        map[block / 8] = static_cast<uint8_t>(map[block / 8] | 1u << (block % 8));
}

inline void MarkBlockBad(BlockMap& map, uint32_t block)
{
    if (block / 8 < map.size())
        map[block / 8] = static_cast<uint8_t>(map[block / 8] & ~(1u << (block % 8)));
}

inline void MarkAllUsable(BlockMap& map) { map.fill(0xFF); }

// The maps of one format run; all zero after construction.
struct BlockMaps {
    // Usable blocks: set by the scan, the sorting or the old defect tables; blocks are
    // cleared as the allocation takes them. Counted in FlashParams::GoodBlocks.
    BlockMap GoodBlockMap{};
    // GoodBlockMap as it was before the allocation; each retry and repair starts
    // from it, and the copy test clears the blocks it finds bad.
    BlockMap SavedBlockMap{};
    // Blocks grouped into two-plane pairs by the allocation.
    BlockMap PairBlockMap{};
    // The good-block count that belongs to SavedBlockMap.
    uint32_t SavedGoodBlocks = 0;

    // SavedBlockMap = GoodBlockMap, with its count.
    void SaveGoodBlocks(uint32_t goodBlocks)
    {
        SavedBlockMap = GoodBlockMap;
        SavedGoodBlocks = goodBlocks;
    }
    void RestoreGoodBlocks() { GoodBlockMap = SavedBlockMap; }
    // Takes a block found bad out of SavedBlockMap, so that the next attempt goes
    // without it; SavedGoodBlocks goes down only when the block was still counted.
    void DropSavedBlock(uint32_t block)
    {
        if (block == kNoBlock || !BlockUsable(SavedBlockMap, block))
            return;
        MarkBlockBad(SavedBlockMap, block);
        if (SavedGoodBlocks > 0)
            --SavedGoodBlocks;
    }
};

} // namespace velmira
