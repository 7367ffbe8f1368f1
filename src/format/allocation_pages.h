#pragma once
// The pages the block allocation writes outside the boot block, built byte for byte:
// the window pages (the controller's logical-to-physical tables), the information
// page that lists the windows, the spare block's page and the tag pages of data,
// FAT-cache and FAT-table blocks. Pure. Multi-byte block numbers are big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/page_spare.h"

namespace velmira {

inline constexpr std::size_t kWindowEntries = 512;
inline constexpr std::size_t kWindowInfoBytes = 512;
using WindowTable = std::array<uint16_t, kWindowEntries>;
using WindowInfo = std::array<uint8_t, kWindowInfoBytes>;

// Spare tag of a window's data-block pair p (low 8 bits of p).
inline uint16_t DataBlockTag(uint32_t pair) { return static_cast<uint16_t>((pair & 0xFF) << 8 | 0xF0); }

// The information area of a window: two block pairs, a reserved block and the
// directory-cache block (kNoBlock when the cache is off), 0xFF elsewhere but for
// the fixed zero bytes.
WindowInfo BuildWindowInfo(std::array<uint16_t, 4> pairs, uint16_t reservedBlock, uint16_t dircBlock);
// Table in bytes 0..1023, 0xFF to 1535, the information area from 1536; the
// window's own spare layout with the window block's number.
PageImage BuildWindowPage(const WindowTable& table, const WindowInfo& info, uint16_t windowBlock);
// Window block i at bytes 2i (0xFF after the last), the directory-cache list at 512.
PageImage BuildInfoPage(std::span<const uint16_t> windowBlocks, std::span<const uint16_t, 16> dircBlocks);
// The 64-byte header eight times, then the spare blocks from byte 512 (at most 256).
PageImage BuildSparePage(std::span<const uint16_t> spareBlocks, std::span<const uint16_t, 17> fatBlocks,
                         uint16_t fatTableBlock);
// A page of 0xFF with FillSpareArea(tag, tag): data-block, FAT-cache and FAT-table tags.
PageImage BuildTagPage(uint16_t tag);
// The tag page of the first block of a window's pair p (spare byte 0x832 = 0).
PageImage BuildDataBlockTagPage(uint32_t pair);

} // namespace velmira
