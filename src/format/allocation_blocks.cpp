/*
 * Hands out flash blocks one at a time or in pairs, clearing a block's map bit as it is taken so
 * that it cannot be given twice. Single blocks come from the map first and from the end of the
 * best-block reserve when the map runs dry; reserved blocks try the front of that reserve first.
 * Two-plane flash needs BuildPairs before pairs are taken, since it fills the pair map they come
 * from. GoodBlocks counts what both maps still hold and stops the search at 0.
 */
#include "format/allocation_blocks.h"

#include <algorithm>
#include <bit>

#include "format/firmware_install.h"
#include "sorting/best_blocks.h"
#include "sorting/sorting_stage_allocation.h"

namespace velmira {

namespace {

constexpr int kReservedBlockTries = 16;
constexpr uint32_t kDieTries = 8;

} // namespace

uint16_t DriveAllocationSources::TakeFirstBest() { return GetBestBlock(drive_, state_.Sorting); }

uint16_t DriveAllocationSources::TakeLastBest() { return TakeLastFreeBestBlock(drive_, state_.Sorting); }

int DriveAllocationSources::PlaceBootBlock(uint16_t& boot)
{
    return AllocateBootInSortingStage(drive_, state_.Sorting, state_.System, boot, state_.Maps.GoodBlockMap);
}

int DriveAllocationSources::PlaceFirmware(uint16_t& first, uint16_t& second)
{
    if (drive_.FirmwareVersion == 0xA6 || drive_.FirmwareVersion == 0xA7) {
        const int placed = AllocateIspInSortingStage(drive_, state_.Sorting, state_.System,
                                                     state_.Maps.GoodBlockMap, first, second);
        // The sorting-stage call reports success as nonzero, while this interface uses 0 for
        // success, so the result is turned round here.
        return placed != 0 ? 0 : kResultNoFirmwareBlocks;
    }
    return InstallFirmware(drive_, state_, settings_, first, second);
}

uint32_t DriveAllocationSources::TestPages(uint16_t block)
{
    uint32_t worstPage = 0;
    // worstPage is only there to satisfy the call; the caller judges the block by the returned
    // value alone.
    return TestBlockPages(drive_, state_.Sorting, block, state_.Pages.PageList, worstPage,
                          state_.Pages.UsablePagesPerBlock);
}

BlockTaker::BlockTaker(CDrive& drive, FormatState& state, AllocationSources& sources, int flashTypeIndex)
    : drive_(drive), flash_(drive.Flash), maps_(state.Maps), cursors_(state.Cursors), sources_(sources),
      flashTypeIndex_(flashTypeIndex)
{
    // Capped to the map's size so that the cursors cannot read past the array. With no blocks
    // lastByte_ becomes -1, and the signed comparisons in the searches then fail at once.
    const uint32_t totalBytes = std::min<uint32_t>(flash_.TotalBlocks / 8, kBlockMapBytes);
    lastByte_ = static_cast<int32_t>(totalBytes) - 1;
    // Regions are counted in map bytes, eight blocks each: half a die on MLC layouts, otherwise
    // one chip enable. With 4096 blocks per die a region is 256 bytes, or 2048 blocks. Zero is
    // raised to 1 because FromRegion takes a remainder by it.
    const uint32_t region = MlcRegions() ? flash_.BlocksPerDie / 16u : flash_.ChipBlocks / 8u;
    regionBytes_ = region != 0 ? region : 1;
    regionCursor_[kEven] = 0;
    regionCursor_[kOdd] = regionBytes_;  // past the map already when there is one region
}

bool BlockTaker::MlcRegions() const { return flash_.MlcLayout != 0 && flash_.SlcStyleAllocation == 0; }

uint32_t BlockTaker::ChipEnableOf(uint16_t block) const
{
    return flash_.ChipBlocks != 0 ? block / flash_.ChipBlocks : 0;
}

uint32_t BlockTaker::DieOf(uint16_t block) const
{
    return flash_.BlocksPerDie != 0 ? block / flash_.BlocksPerDie : 0;
}

void BlockTaker::BuildPairs()
{
    // Cleared before the two-plane test, so on other flash the pair map is empty and NextPair
    // finds nothing.
    maps_.PairBlockMap.fill(0);
    if (flash_.TwoPlaneParam == 0)
        return;
    BlockMap& good = maps_.GoodBlockMap;
    const uint32_t total = flash_.TotalBlocks;
    // Leaving GoodBlockMap keeps paired blocks away from single takes until the unpaired ones are
    // gone. GoodBlocks is untouched, since the blocks can still be handed out.
    auto move = [&](uint32_t a, uint32_t b) {
        MarkBlockBad(good, a);
        MarkBlockBad(good, b);
        MarkBlockUsable(maps_.PairBlockMap, a);
        MarkBlockUsable(maps_.PairBlockMap, b);
    };
    if (flash_.TwoPlaneParam2 != 0) {
        // Moved blocks no longer count as good, so pairs cannot overlap: with 0 to 3 usable, 0
        // pairs with 2 and 1 with 3, and 2 is then skipped.
        for (uint32_t b = 0; b + 2 < total; ++b)
            if (BlockUsable(good, b) && BlockUsable(good, b + 2))
                move(b, b + 2);
    } else {
        for (uint32_t b = 0; b + 1 < total; b += 2)
            if (BlockUsable(good, b) && BlockUsable(good, b + 1))
                move(b, b + 1);
    }
}

// The map byte must be nonzero, as a zero byte has no bit to find and would make the shift
// invalid. The lowest set bit wins: byte 5 holding 0x0C gives block 42 and keeps 0x08.
uint16_t BlockTaker::TakeBit(uint32_t mapByte)
{
    uint8_t& bits = maps_.GoodBlockMap[mapByte];
    const int bit = std::countr_zero(static_cast<unsigned>(bits));
    bits = static_cast<uint8_t>(bits & ~(1u << bit));
    if (flash_.GoodBlocks > 0)
        --flash_.GoodBlocks;
    return static_cast<uint16_t>(mapByte * 8 + static_cast<uint32_t>(bit));
}

uint16_t BlockTaker::FromRegion(Allocator allocator)
{
    uint32_t& c = regionCursor_[allocator];
    // The cursor stays on a byte until its bits are used up. With 256-byte regions the even cursor
    // runs through bytes 0 to 255 and then jumps from 256 to 512, leaving the bytes between to the
    // odd one.
    while (static_cast<int32_t>(c) <= lastByte_) {
        if (maps_.GoodBlockMap[c] != 0)
            return TakeBit(c);
        ++c;
        if (c % regionBytes_ == 0)
            c += regionBytes_;  // the other allocator's region
    }
    return kNoBlock;
}

// Takes the next pair from the cursor onwards but leaves GoodBlocks alone; the callers count,
// because one of them hands out the two blocks separately.
bool BlockTaker::NextPair(uint16_t& a, uint16_t& b)
{
    BlockMap& pairs = maps_.PairBlockMap;
    const uint32_t total = flash_.TotalBlocks;
    const bool apart = flash_.TwoPlaneParam2 != 0;  // pairs (x, x + 2), else (x, x + 1) from even x
    const uint32_t step = apart ? 1 : 2;
    const uint32_t partner = apart ? 2 : 1;
    const uint32_t from = apart ? cursors_.NextPairBlock : (cursors_.NextPairBlock + 1u) & ~1u;
    // Pairs (x, x + 1) are set and cleared together, so testing x is enough. Pairs (x, x + 2)
    // interleave, hence the step of 1 and the test of both.
    for (uint32_t x = from; x + partner < total; x += step)
        if (BlockUsable(pairs, x) && (!apart || BlockUsable(pairs, x + partner))) {
            MarkBlockBad(pairs, x);
            MarkBlockBad(pairs, x + partner);
            a = static_cast<uint16_t>(x);
            b = static_cast<uint16_t>(x + partner);
            cursors_.NextPairBlock = static_cast<uint16_t>(x + step);
            return true;
        }
    return false;
}

uint16_t BlockTaker::FromPairCursor()
{
    uint16_t a = kNoBlock;
    uint16_t b = kNoBlock;
    if (!NextPair(a, b))
        return kNoBlock;
    // The second block waits here for the next single take, which counts it then; only the first
    // is counted now.
    cursors_.ReservedPartner = b;
    --flash_.GoodBlocks;
    return a;
}

uint16_t BlockTaker::FromMap(uint32_t parity)
{
    // Also keeps the decrements below from wrapping under zero.
    if (flash_.GoodBlocks == 0)
        return kNoBlock;
    if (flash_.TwoPlaneParam != 0) {
        // Two-plane flash uses a waiting partner first, then unpaired blocks, and breaks up a
        // further pair only as a last resort, so that pairs last for the windows.
        if (cursors_.ReservedPartner != kNoBlock) {
            const uint16_t partner = cursors_.ReservedPartner;
            cursors_.ReservedPartner = kNoBlock;
            --flash_.GoodBlocks;
            return partner;
        }
        BlockMap& good = maps_.GoodBlockMap;
        for (uint32_t b = cursors_.NextBlock; b < flash_.TotalBlocks; ++b)
            if (BlockUsable(good, b)) {
                MarkBlockBad(good, b);
                --flash_.GoodBlocks;
                cursors_.NextBlock = static_cast<uint16_t>(b);
                return static_cast<uint16_t>(b);
            }
        return FromPairCursor();
    }
    // Parity only sets the preference; when that allocator's regions are empty the other one
    // supplies the block.
    const Allocator first = parity != 0 ? kOdd : kEven;
    const Allocator second = parity != 0 ? kEven : kOdd;
    const uint16_t block = FromRegion(first);
    return block != kNoBlock ? block : FromRegion(second);
}

uint16_t BlockTaker::Best(bool fromEnd)
{
    // A listed block that an earlier attempt found bad stays out.
    for (;;) {
        // The loop ends because each take marks its entry used, so a rejected block does not come
        // back.
        const uint16_t block = fromEnd ? sources_.TakeLastBest() : sources_.TakeFirstBest();
        if (block == kNoBlock || BlockUsable(maps_.SavedBlockMap, block))
            return block;
    }
}

uint16_t BlockTaker::TakeBlock(uint32_t parity)
{
    const uint16_t block = FromMap(parity);
    // Taking from the end leaves the front of the reserve for TakeReservedBlock.
    return block != kNoBlock ? block : Best(true);
}

uint16_t BlockTaker::TakeReservedBlock(uint32_t parity)
{
    const uint16_t best = Best(false);
    if (best != kNoBlock)
        return best;
    if (flashTypeIndex_ == 0 || flashTypeIndex_ == 1)
        return TakeBlock(parity);
    // Downgrade flash: the first of up to 16 blocks whose pages all pass.
    for (int i = 0; i < kReservedBlockTries; ++i) {
        // A block that fails the page test is not returned to the map, so each failed try uses one
        // up.
        const uint16_t block = TakeBlock(parity);
        if (block == kNoBlock)
            break;
        if (sources_.TestPages(block) == 0)
            return block;
    }
    return kNoBlock;
}

void BlockTaker::PairFromMap(uint16_t& a, uint16_t& b)
{
    if (NextPair(a, b)) {
        flash_.GoodBlocks = flash_.GoodBlocks >= 2 ? flash_.GoodBlocks - 2 : 0;
        return;
    }
    // With no ready pair left, two single blocks are taken; they need not be partners, and either
    // may be kNoBlock.
    a = TakeBlock(0);
    b = TakeBlock(0);
}

uint16_t BlockTaker::TakeFromDie(Allocator allocator, uint32_t die)
{
    uint32_t& c = regionCursor_[allocator];
    const uint32_t half = flash_.BlocksPerDie / 16u;
    // The die's first half belongs to the even allocator and its second to the odd one. With 4096
    // blocks per die, die 1 covers bytes 512 to 1023 and its odd half starts at 768.
    const uint32_t start = die * (flash_.BlocksPerDie / 8u) + (allocator == kOdd ? half : 0);
    if (half == 0 || static_cast<int32_t>(c) > lastByte_ || static_cast<int32_t>(start) > lastByte_)
        return kNoBlock;
    const uint32_t end = start + half;
    // The cursor only moves forward, so dies must be visited in rising order; one already past
    // this half means that it is used up.
    if (c < start)
        c = start;
    if (c >= end)
        return kNoBlock;
    for (; c < end && static_cast<int32_t>(c) <= lastByte_; ++c)
        if (maps_.GoodBlockMap[c] != 0)
            return TakeBit(c);
    c = end + regionBytes_;  // on to this allocator's next region
    return kNoBlock;
}

void BlockTaker::PairByDie(uint16_t& a, uint16_t& b)
{
    // Prefers one block from each half, then two from the same half. die_ is kept between calls,
    // so exhausted dies are not searched again. A single block left in a die stays taken when the
    // search moves on.
    do {
        b = kNoBlock;
        a = TakeFromDie(kEven, die_);
        if (a != kNoBlock) {
            b = TakeFromDie(kOdd, die_);
            if (b == kNoBlock)
                b = TakeFromDie(kEven, die_);
        } else {
            a = TakeFromDie(kOdd, die_);
            if (a != kNoBlock)
                b = TakeFromDie(kOdd, die_);
        }
        if (b != kNoBlock)
            return;
        ++die_;
    } while (die_ < kDieTries);
}

void BlockTaker::TakePair(uint16_t& a, uint16_t& b)
{
    a = b = kNoBlock;
    if (flash_.GoodBlocks == 0)
        return;
    if (flash_.TwoPlaneParam != 0 || flash_.NewIdFlash != 0) {
        PairFromMap(a, b);
    } else if (MlcRegions()) {
        PairByDie(a, b);
    } else if (flash_.MlcLayout != 0) {
        a = TakeBlock(0);
        b = TakeBlock(1);
        // A pair on one chip enable must also share the die; a is replaced until that holds, and
        // the blocks passed over stay taken.
        while (a != kNoBlock && b != kNoBlock && ChipEnableOf(a) == ChipEnableOf(b) && DieOf(a) != DieOf(b))
            a = TakeBlock(0);
    } else if (flash_.HynixMultiCE != 0) {
        a = TakeBlock(0);
        b = TakeBlock(0);
        // Here both blocks must lie on the same chip enable, and again only a is exchanged.
        while (a != kNoBlock && ChipEnableOf(a) != ChipEnableOf(b))
            a = TakeBlock(0);
    } else {
        a = TakeBlock(0);
        b = TakeBlock(1);
    }
}

bool BlockTaker::TakeWindowPair(uint16_t& a, uint16_t& b)
{
    TakePair(a, b);
    if (a == kNoBlock || b == kNoBlock)
        return false;
    if (flash_.NewIdFlash != 0)
        return true;
    const uint16_t halfCe = flash_.HalfCEBlocks;
    const bool planeFree = (flash_.SpecialOption3 & 0x04) != 0 && (flash_.IsToshiba != 0 || flash_.IsSanDisk != 0);
    if (flash_.TwoPlaneParam2 == 0 && !planeFree) {
        // Both blocks in the same half of the chip enable; a block that fits
        // neither stays taken and is not listed.
        while (((a ^ b) & halfCe) != 0) {
            // With HalfCEBlocks 1024, blocks 100 and 1500 lie in different halves; a new block
            // 1100 matches 1500, so it replaces 100 and the loop ends.
            const uint16_t x = TakeBlock(0);
            if (x == kNoBlock) {
                b = x;
                return false;
            }
            if (((x ^ a) & halfCe) == 0)
                b = x;
            else if (((x ^ b) & halfCe) == 0)
                a = x;
        }
    } else if (flash_.TwoPlaneParam2 != 0 && b == a + 1) {
        const uint16_t x = TakeBlock(0);
        if (x == kNoBlock) {
            b = x;
            return false;
        }
        // Neighbours differ in parity, so x matches exactly one of them and replaces the other.
        // From 10 and 11, x = 21 gives 21 and 11, which cannot be adjacent.
        if ((x & 1) == (a & 1))
            b = x;
        else
            a = x;
    }
    return true;
}

} // namespace velmira
