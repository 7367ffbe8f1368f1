/*
 * Packs and unpacks FAT entries for the three widths in the table bytes that FatBytes() supplies.
 * Each constructor stores the first entries through its own SetFatEntry before BuildRootDirectory
 * runs. Reading past FatEntryCapacity() gives the end-of-chain mark, so a chain walk ends there; a
 * store past it is dropped. A store that goes through reports the cluster, the offset just past
 * the entry and the stored value to NoteFatStore.
 */
#include "disk/fat_widths.h"

namespace velmira {

Fat12Volume::Fat12Volume(uint32_t totalSectors, std::string_view label)
    : FatVolume(FatType::Fat12, totalSectors, label)
{
    SetFatEntry(0, 0xFF8);
    SetFatEntry(1, 0xFFF);
    BuildRootDirectory();
}

uint32_t Fat12Volume::GetFatEntry(uint32_t cluster) const
{
    if (cluster >= FatEntryCapacity())
        return EndOfChainMark();
    const auto fat = FatBytes();
    // Cluster 5 gives at = 7, and the shift drops the low nibble of byte 7, which belongs to entry
    // 4.
    const std::size_t at = std::size_t{cluster} * 3 / 2;
    const uint32_t pair = uint32_t(fat[at]) | uint32_t(fat[at + 1]) << 8;
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

void Fat12Volume::SetFatEntry(uint32_t cluster, uint32_t value)
{
    if (cluster >= FatEntryCapacity())
        return;
    const auto fat = FatBytes();
    const std::size_t at = std::size_t{cluster} * 3 / 2;
    value &= 0xFFF;
    // Each branch keeps the neighbour's nibble in the shared byte. Storing 0xABC in cluster 3 puts
    // C in the high half of byte 4 and 0xAB in byte 5.
    if ((cluster & 1) != 0) {
        fat[at] = uint8_t((fat[at] & 0x0F) | (value & 0x0F) << 4);
        fat[at + 1] = uint8_t(value >> 4);
    } else {
        fat[at] = uint8_t(value);
        fat[at + 1] = uint8_t((fat[at + 1] & 0xF0) | value >> 8);
    }
    NoteFatStore(cluster, at + 2, value);
}

Fat16Volume::Fat16Volume(uint32_t totalSectors, std::string_view label)
    : FatVolume(FatType::Fat16, totalSectors, label)
{
    SetFatEntry(0, 0xFFF8);
    SetFatEntry(1, 0xFFFF);
    BuildRootDirectory();
}

uint32_t Fat16Volume::GetFatEntry(uint32_t cluster) const
{
    if (cluster >= FatEntryCapacity())
        return EndOfChainMark();
    return Get16(FatBytes().data() + std::size_t{cluster} * 2);
}

void Fat16Volume::SetFatEntry(uint32_t cluster, uint32_t value)
{
    if (cluster >= FatEntryCapacity())
        return;
    const std::size_t at = std::size_t{cluster} * 2;
    Put16(FatBytes().data() + at, value & 0xFFFF);
    NoteFatStore(cluster, at + 2, value & 0xFFFF);
}

Fat32Volume::Fat32Volume(uint32_t totalSectors, std::string_view label)
    : FatVolume(FatType::Fat32, totalSectors, label)
{
    SetFatEntry(0, 0xFFFFFFF8);
    SetFatEntry(1, 0x0FFFFFFF);
    SetFatEntry(2, 0x0FFFFFFF);  // the root directory
    BuildRootDirectory();
}

uint32_t Fat32Volume::GetFatEntry(uint32_t cluster) const
{
    if (cluster >= FatEntryCapacity())
        return EndOfChainMark();
    return Get32(FatBytes().data() + std::size_t{cluster} * 4);
}

void Fat32Volume::SetFatEntry(uint32_t cluster, uint32_t value)
{
    if (cluster >= FatEntryCapacity())
        return;
    const std::size_t at = std::size_t{cluster} * 4;
    Put32(FatBytes().data() + at, value);
    NoteFatStore(cluster, at + 4, value);
}

uint32_t Fat32Volume::ClusterToSector(uint32_t cluster) const
{
    // Without this, cluster - 2 would wrap around for 0 and 1.
    if (cluster < 2)
        return RootDirectorySector();
    // With 8 sectors per cluster, cluster 5 starts 24 sectors after the root directory.
    return RootDirectorySector() + (cluster - 2) * SectorsPerCluster();
}

} // namespace velmira
