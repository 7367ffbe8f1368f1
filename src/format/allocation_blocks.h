#pragma once
// Where the block allocation takes its blocks from: the usable-block map through two
// region allocators (or the sequential and pair cursors on two-plane flash), the
// two-plane pair map, the die cursor of MLC flash and the best-block reserve. One
// taker serves one allocation attempt; the cursors it shares with the format live in
// FormatState.

#include <array>
#include <cstdint>

#include "drive/drive.h"
#include "format/format_settings.h"
#include "format/format_state.h"

namespace velmira {

// What the allocation takes from other concerns: the best-block reserve, the page
// test of a block, and the placement of the boot block and the firmware copies.
// The drive's own form calls the sorting's list and the firmware install; tests
// give their own.
class AllocationSources {
public:
    virtual ~AllocationSources() = default;
    // The first free best block, marked used; kNoBlock when none.
    virtual uint16_t TakeFirstBest() = 0;
    // The last free best block, marked used; kNoBlock when none.
    virtual uint16_t TakeLastBest() = 0;
    // 0 when every page the disk uses in the block is good enough.
    virtual uint32_t TestPages(uint16_t block) = 0;
    // 1 with the boot block taken out of GoodBlockMap.
    virtual int PlaceBootBlock(uint16_t& boot) = 0;
    // The firmware copies written: 0 with the two blocks (kNoBlock for none) and
    // the placement in SystemBlocks, else a failure code.
    virtual int PlaceFirmware(uint16_t& first, uint16_t& second) = 0;
};

class DriveAllocationSources final : public AllocationSources {
public:
    DriveAllocationSources(CDrive& drive, FormatState& state, const FormatSettings& settings)
        : drive_(drive), state_(state), settings_(settings)
    {
    }
    uint16_t TakeFirstBest() override;
    uint16_t TakeLastBest() override;
    uint32_t TestPages(uint16_t block) override;
    int PlaceBootBlock(uint16_t& boot) override;
    int PlaceFirmware(uint16_t& first, uint16_t& second) override;

private:
    CDrive& drive_;
    FormatState& state_;
    const FormatSettings& settings_;
};

class BlockTaker {
public:
    // flashTypeIndex 0 or 1: reserved blocks need no page test.
    BlockTaker(CDrive& drive, FormatState& state, AllocationSources& sources, int flashTypeIndex);

    // Two-plane flash: moves the blocks that form pairs from GoodBlockMap into
    // PairBlockMap (which is cleared first).
    void BuildPairs();
    // The window stage begins: the die cursor goes back to die 0.
    void StartWindows() { die_ = 0; }

    uint16_t TakeBlock(uint32_t parity);
    uint16_t TakeReservedBlock(uint32_t parity);
    // Two blocks for a window pair; kNoBlock in b (and maybe a) when none is left.
    void TakePair(uint16_t& a, uint16_t& b);
    // A pair as a window lists it: on most flash both blocks in the same half of
    // their chip enable (HalfCEBlocks bits), with the second two-plane layout never
    // two neighbours. false when the blocks ran out (a and b as they were then).
    bool TakeWindowPair(uint16_t& a, uint16_t& b);

    uint32_t ChipEnableOf(uint16_t block) const;
    uint32_t DieOf(uint16_t block) const;

private:
    enum Allocator { kEven = 0, kOdd = 1 };

    uint16_t Best(bool fromEnd);
    uint16_t FromMap(uint32_t parity);
    bool NextPair(uint16_t& a, uint16_t& b);
    uint16_t FromPairCursor();
    uint16_t FromRegion(Allocator allocator);
    uint16_t TakeFromDie(Allocator allocator, uint32_t die);
    uint16_t TakeBit(uint32_t mapByte);
    void PairFromMap(uint16_t& a, uint16_t& b);
    void PairByDie(uint16_t& a, uint16_t& b);
    bool MlcRegions() const;

    CDrive& drive_;
    FlashParams& flash_;
    BlockMaps& maps_;
    AllocationCursors& cursors_;
    AllocationSources& sources_;
    int flashTypeIndex_;
    int32_t lastByte_ = -1;
    uint32_t regionBytes_ = 1;
    std::array<uint32_t, 2> regionCursor_{};
    uint32_t die_ = 0;
};

} // namespace velmira
