// The FAT width and sectors-per-cluster tables at every edge: the last size of each row
// and the first size of the next one, in sectors, so that a bound moved by one MB (or one
// sector for FAT32) shows.

#include <gtest/gtest.h>

#include <cstdint>

#include "disk/boot_records.h"

namespace velmira {
namespace {

constexpr uint32_t kMB = 2048;

TEST(ClusterTable, FatWidthChangesAt16MBAnd2048MB)
{
    struct Case {
        uint32_t sectors;
        FatType type;
    } cases[] = {
        {1, FatType::Fat12},
        {16 * kMB - 1, FatType::Fat12},
        {16 * kMB, FatType::Fat16},
        {2048 * kMB - 1, FatType::Fat16},
        {2048 * kMB, FatType::Fat32},
        {UINT32_MAX, FatType::Fat32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FatTypeForSize(c.sectors), c.type) << c.sectors;
}

TEST(ClusterTable, SectorsPerClusterAtEveryEdge)
{
    struct Case {
        FatType type;
        uint32_t sectors;
        uint32_t perCluster;
    } cases[] = {
        // FAT12 by whole MB: up to 1 MB two sectors, larger eight.
        {FatType::Fat12, 2 * kMB - 1, 2},
        {FatType::Fat12, 2 * kMB, 8},
        {FatType::Fat12, 16 * kMB - 1, 8},
        // FAT16 by whole MB: <= 127 -> 4, <= 255 -> 8, <= 511 -> 16, <= 1023 -> 32, larger 64.
        {FatType::Fat16, 16 * kMB, 4},
        {FatType::Fat16, 128 * kMB - 1, 4},
        {FatType::Fat16, 128 * kMB, 8},
        {FatType::Fat16, 256 * kMB - 1, 8},
        {FatType::Fat16, 256 * kMB, 16},
        {FatType::Fat16, 512 * kMB - 1, 16},
        {FatType::Fat16, 512 * kMB, 32},
        {FatType::Fat16, 1024 * kMB - 1, 32},
        {FatType::Fat16, 1024 * kMB, 64},
        {FatType::Fat16, 2048 * kMB - 1, 64},
        // FAT32 by sectors: 8, then 16 from 16,777,216, 32 from 33,554,432, 64 from 67,108,864.
        {FatType::Fat32, 2048 * kMB, 8},
        {FatType::Fat32, 16'777'215, 8},
        {FatType::Fat32, 16'777'216, 16},
        {FatType::Fat32, 33'554'431, 16},
        {FatType::Fat32, 33'554'432, 32},
        {FatType::Fat32, 67'108'863, 32},
        {FatType::Fat32, 67'108'864, 64},
        {FatType::Fat32, UINT32_MAX, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SectorsPerClusterFor(c.type, c.sectors), c.perCluster)
            << "type " << static_cast<int>(c.type) << ", " << c.sectors << " sectors";
}

} // namespace
} // namespace velmira
