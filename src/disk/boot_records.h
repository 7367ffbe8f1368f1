#pragma once
// The fixed sectors at the front of a unit: the master boot record with its one
// partition, the FAT12/16 and FAT32 boot sectors, the FSInfo sector, and the layout
// arithmetic behind them (sectors per cluster, cluster-count estimate, FAT size).
// Every unit uses the geometry of 63 sectors per track and 32 heads.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/byte_order.h"

namespace velmira {

enum class FatType : int { Fat12 = 0, Fat16 = 1, Fat32 = 2 };

inline constexpr uint32_t kSectorsPerTrack = 63;
inline constexpr uint32_t kHeads = 32;
inline constexpr uint32_t kCylinderSectors = kSectorsPerTrack * kHeads;  // 2016
inline constexpr uint32_t kPartitionStart = kSectorsPerTrack;            // hidden sectors
inline constexpr uint32_t kRootEntries16 = 512;                          // FAT12/16 root
inline constexpr uint32_t kRootSectors16 = kRootEntries16 * 32 / 512;    // 32

// Partition type bytes of the master boot record.
inline constexpr uint8_t kPartitionTypeFat12 = 0x01;
inline constexpr uint8_t kPartitionTypeFat16 = 0x06;
inline constexpr uint8_t kPartitionTypeFat32 = 0x0B;

// The FAT width for a unit of totalSectors: below 16 MB FAT12, below 2048 MB FAT16,
// else FAT32 (MB = totalSectors / 2048, rounded down).
FatType FatTypeForSize(uint32_t totalSectors);

// The layout a boot sector describes.
struct FatLayout {
    FatType Type = FatType::Fat12;
    uint32_t PartitionSectors = 0;   // P
    uint32_t ReservedSectors = 0;    // 1 for FAT12/16, 32 for FAT32
    uint32_t SectorsPerCluster = 0;
    uint32_t SectorsPerFat = 0;
    uint32_t ClusterEstimate = 0;    // N, from the boot sector formula
    uint32_t DataClusters = 0;       // clusters that fit behind the FATs and the root directory
};

// Sectors per cluster for a partition of P sectors.
uint32_t SectorsPerClusterFor(FatType type, uint32_t partitionSectors);

// The layout of a FAT volume of P sectors (P at least one cylinder less the hidden sectors).
FatLayout ComputeFatLayout(FatType type, uint32_t partitionSectors);

// Builds the 512-byte master boot record for a partition of at most maxSectors sectors
// starting at sector 63, ending on a whole cylinder. Returns the partition size, or 0 when
// not even cylinder 0 fits (the record is then left untouched). The partition type byte
// is 0x0B; the caller replaces it.
uint32_t BuildMasterBootRecord(uint8_t* mbr, uint32_t maxSectors, uint32_t diskSignature);

// Builds the boot sector of a FAT12/16 or FAT32 volume with the given layout; label as
// VolumeLabelText made it.
void BuildBootSector(uint8_t* sector, const FatLayout& layout, std::string_view label, uint32_t volumeSerial);

// Builds the FAT32 FSInfo sector (free count unknown, next free cluster 2).
void BuildFsInfo(uint8_t* sector);

// Fills bytes [begin, end) of a sector loaded at 0:7C00 with a program that prints that
// the disk is not bootable and halts.
void WriteNotBootableProgram(uint8_t* sector, std::size_t begin, std::size_t end);

// The 11 bytes of a label field: spaces, with the label's first 11 characters over them
// ("NO NAME" for an empty label). The label is one VolumeLabelText made.
void CopyLabelField(uint8_t* field, std::string_view label);

} // namespace velmira
