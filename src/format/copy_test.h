#pragma once
// The copy test that ends a low-level format: a pseudo-random pattern written over a
// share of the logical sectors with WRITE(10), read back with READ(10) and compared.
// With auto-repair each failing sector is traced through the controller's address
// routine to its flash block, which is cleared in SavedBlockMap so that the next
// build of the disk leaves it out.

#include <cstdint>
#include <span>

#include "drive/block_maps.h"
#include "drive/drive.h"

namespace velmira {

// Sectors per command and the pattern: 65 sectors, chunk k reading from offset k % 512.
inline constexpr uint32_t kCopyChunkSectors = 64;
inline constexpr std::size_t kCopyPatternBytes = 65 * 512;

// 6400 / percent sectors between chunk starts, at least 1 (64 at 100 %: every sector).
uint32_t CopyTestStep(int percent);

// Fills the pattern from a generator seeded with `seed` (the low byte of each value).
void FillCopyPattern(std::span<uint8_t, kCopyPatternBytes> pattern, uint32_t seed);

// Clears the block in SavedBlockMap and lowers SavedGoodBlocks when it was set.
void MarkBadInSavedMap(BlockMaps& maps, uint32_t block);

// Covers `capacity` sectors at `percent`; `repairs` + 1 is the pass shown. 1 when every
// compared chunk matched (or nothing was tested), 0 on a difference or a stop
// (ErrorCode 5).
int CopyTest(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent, int autoRepair);

} // namespace velmira
