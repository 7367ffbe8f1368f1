// Disk-size arithmetic: bins, blocks per MB, the last sector and the cluster
// alignment, with values worked out by hand.

#include <gtest/gtest.h>

#include "format/allocation_sizes.h"

namespace velmira {
namespace {

TEST(AllocationSizes, BinSizeAcrossClusterSizes)
{
    // sectors = ((mb x 2048 / s) / 63 + 1) x s x 63 + 2 x ceil(clusters / 512) + 95.
    const struct {
        uint32_t mb;
        double sectors;
    } cases[] = {
        {1000, 2048851},  // s 16: (2031 + 1) x 1008 + 500 + 95
        {0, 221},         // s 2: one track of clusters and the fixed sectors
        {127, 260793},    // s 2: (2064 + 1) x 126 + 2 x 254 + 95
        {128, 262683},    // s 4: (1040 + 1) x 252 + 2 x 128 + 95
        {2047, 4193887},  // s 32: (2079 + 1) x 2016 + 2 x 256 + 95
        {2048, 4196935},  // s 8 again: (8322 + 1) x 504 + 2 x 1024 + 95
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(BinSize(c.mb), c.sectors / 2048 + 0.5) << c.mb << " MB";
    EXPECT_NEAR(BinSize(1000), 1000.9155, 1e-4);
    EXPECT_EQ(static_cast<uint32_t>(BinSize(1000) * BlocksPerMB(64, 4, 0)), 8007u);
    // A bin beyond 2 TB of sectors does not wrap.
    EXPECT_GT(BinSize(3000000), 3000000.0);
}

TEST(AllocationSizes, BlocksPerMBAndMaxLba)
{
    EXPECT_EQ(BlocksPerMB(64, 4, 0), 8u);
    EXPECT_EQ(BlocksPerMB(128, 8, 0), 2u);
    EXPECT_EQ(BlocksPerMB(128, 8, 3), 4u);
    EXPECT_EQ(BlocksPerMB(128, 8, 16), 8u);
    EXPECT_EQ(BlocksPerMB(128, 8, 32), 16u);
    EXPECT_EQ(BlocksPerMB(0, 4, 0), 0u);
    EXPECT_EQ(DiskMaxLba(8000, 64, 4, 0), 8000u * 256 - 1);
    EXPECT_EQ(DiskMaxLba(8000, 128, 8, 2), 8000u * 1024 / 2 - 1);
    EXPECT_EQ(DiskMaxLba(8000, 128, 8, 40), 8000u * 1024 / 8 - 1);
}

TEST(AllocationSizes, ClusterAlignment)
{
    const struct {
        const char* name;
        uint32_t sectors, clip, fat32, mod;
        uint8_t firmware;
        bool mlc;
        uint32_t offset, root, perCluster, boundary;
    } cases[] = {
        // 1000 MB FAT16: 63 heads, n 8, estimate 2,047,185, 32 per cluster, FAT 250.
        {"FAT16 within a cluster", 2048000, 0, 0, 1, 0xA4, false, 12, 564, 32, 1024},
        {"FAT16 whole offset", 2048000, 0, 0, 0, 0xA4, false, 428, 564, 32, 1024},
        // Clipped to 2,000,000 sectors, FAT32 asked for: 8 per cluster, FAT 1953;
        // MLC boundary 4096 halved on 0x76; 4033 comes down to 2041.
        {"FAT32 clipped, MLC on 0x76", 8000000, 10000, 1, 0, 0x76, true, 7, 4001, 8, 2048},
        // 8 MB FAT12 on an old controller: 32 heads, n down to 2, FAT 6.
        {"FAT12 with 32 heads", 16384, 0, 0, 1, 0x80, false, 3, 45, 8, 2048},
        {"FAT12 whole offset", 16384, 0, 0, 0, 0x80, false, 1971, 45, 8, 2048},
        // The clip only counts when it is below the size.
        {"clip above the size", 2048000, 20000, 0, 1, 0xA4, false, 12, 564, 32, 1024},
    };
    for (const auto& c : cases) {
        const ClusterAlignmentResult r = ClusterAlignment(c.sectors, c.clip, c.fat32, c.mod, c.firmware, c.mlc);
        EXPECT_EQ(r.Offset, c.offset) << c.name;
        EXPECT_EQ(r.RootSector, c.root) << c.name;
        EXPECT_EQ(r.SectorsPerCluster, c.perCluster) << c.name;
        EXPECT_EQ(r.Boundary, c.boundary) << c.name;
    }
}

} // namespace
} // namespace velmira
