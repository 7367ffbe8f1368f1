#pragma once
// The three FAT widths. Each sets up the first FAT entries and the root directory of a
// new volume and stores FAT entries in its own packing: FAT12 two entries in three bytes
// (entry n at byte n x 3 / 2; odd n in the high nibble of that byte and the next byte,
// even n in that byte and the low nibble of the next), FAT16 16-bit and FAT32 32-bit
// little-endian entries.

#include <string_view>

#include "disk/fat_volume.h"

namespace velmira {

class Fat12Volume final : public FatVolume {
public:
    Fat12Volume(uint32_t totalSectors, std::string_view label);
    uint32_t GetFatEntry(uint32_t cluster) const override;
    void SetFatEntry(uint32_t cluster, uint32_t value) override;
    bool IsEndOfChain(uint32_t value) const override { return value >= 0xFF8 && value <= 0xFFF; }
    uint32_t EndOfChainMark() const override { return 0xFFF; }
};

class Fat16Volume final : public FatVolume {
public:
    Fat16Volume(uint32_t totalSectors, std::string_view label);
    uint32_t GetFatEntry(uint32_t cluster) const override;
    void SetFatEntry(uint32_t cluster, uint32_t value) override;
    bool IsEndOfChain(uint32_t value) const override { return value >= 0xFFF8 && value <= 0xFFFF; }
    uint32_t EndOfChainMark() const override { return 0xFFFF; }
};

class Fat32Volume final : public FatVolume {
public:
    Fat32Volume(uint32_t totalSectors, std::string_view label);
    uint32_t GetFatEntry(uint32_t cluster) const override;
    uint32_t ClusterToSector(uint32_t cluster) const override;
    void SetFatEntry(uint32_t cluster, uint32_t value) override;
    bool IsEndOfChain(uint32_t value) const override { return (value & 0x0FFFFFFF) >= 0x0FFFFFF8; }
    uint32_t EndOfChainMark() const override { return 0x0FFFFFFF; }
};

} // namespace velmira
