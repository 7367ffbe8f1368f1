#pragma once
// The disk-size arithmetic of the block allocation: blocks per MB, the space a FAT
// volume of a bin's size needs, the last logical sector and the cluster alignment
// of the controller's FAT cache. Pure.

#include <cstdint>

namespace velmira {

// Blocks of one MB of disk: 2048 / sectors per block (truncated), times 2, 4 or 8 in
// the reduced page modes (codes 1..15, 16..31, 32 and above).
uint32_t BlocksPerMB(uint32_t pagesPerBlock, uint32_t sectorsPerPage, uint32_t halfPageMode);

// The size in MB (as a real number) a FAT volume of `mb` MB takes with its tables.
double BinSize(uint32_t mb);

// Last logical sector of a disk of `dataBlocks` blocks.
uint32_t DiskMaxLba(uint32_t dataBlocks, uint32_t pagesPerBlock, uint32_t sectorsPerPage, uint32_t halfPageMode);

struct ClusterAlignmentResult {
    uint32_t Offset = 0;
    uint32_t RootSector = 0;
    uint32_t SectorsPerCluster = 0;
    uint32_t Boundary = 0;
};

// How far the first cluster of the volume the station will lay out over `sectors`
// must move to start at a flash boundary. clip: the station's BOUNDARY_CLIP; fat32:
// FAT32 preferred from 64 MB; mod 1 = the offset within one cluster.
ClusterAlignmentResult ClusterAlignment(uint32_t sectors, uint32_t clip, uint32_t fat32, uint32_t mod,
                                        uint8_t firmwareVersion, bool mlc);

} // namespace velmira
