#pragma once
// The layout's fields of the controller's 2048-byte card information page: where the
// units and areas lie, their flags, and the options the firmware reads at power-up.
// Integers little-endian; the rest of the page is left as it was read.

#include <cstdint>
#include <span>

#include "disk/area_layout.h"

namespace velmira {

struct AreaFlags {
    uint8_t unit0 = 0;
    uint8_t unit1 = 0;
};

// Flag 1: the secure area has a password; 0x10: the secure area has no public area
// beside it. They go to the unit that holds the secure area. A disk with neither a
// CD-ROM unit nor a second area carries only its read-only flag (2) on unit 0.
AreaFlags PartitionAreaFlags(const PartitionLayout& layout, bool passwordGiven, bool plainDisk, bool readOnly);

struct PartitionPageFacts {
    PartitionLayout layout;
    uint32_t capacity = 0;
    AreaFlags flags;
    bool isoWritten = false;
    bool serialNumber = false;  // EnableSN
    int maxRetryCount = 0;
};
// The page value at 304: the public area, with the top bit when a first unit exists.
uint32_t SecurePublicField(const PartitionLayout& layout);
void PutPartitionFields(std::span<uint8_t, 2048> page, const PartitionPageFacts& facts);

struct TwoDiskPageFacts {
    TwoDiskLayout layout;
    uint32_t capacity = 0;
    bool serialNumber = false;
    bool disk1ReadOnly = false, disk2ReadOnly = false;
};
void PutTwoDiskFields(std::span<uint8_t, 2048> page, const TwoDiskPageFacts& facts);

} // namespace velmira
