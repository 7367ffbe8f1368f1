#pragma once
// How a disk's sectors are divided among its units before anything is written: the
// first unit (a CD-ROM unit, or the whole disk), the public and the secure area, or
// two removable disks. Pure arithmetic in 512-byte sectors, unsigned 32-bit as the
// controller counts them.

#include <cstdint>

namespace velmira {

// One cylinder of 32 heads x 63 sectors: the smallest public area or first disk.
inline constexpr uint32_t kLayoutCylinder = 2016;

struct PartitionLayout {
    uint32_t usable = 0;         // capacity minus the sectors left free at the end
    uint32_t firstUnit = 0;      // sectors of unit 0
    uint32_t rest = 0;           // sectors after the first unit (unit 1); 0 = no unit 1
    uint32_t publicSectors = 0;  // public area (P)
    uint32_t secureSectors = 0;  // secure area (S)
    bool firstUnitRequested = false;  // a CD-ROM unit was asked for
    bool adjusted = false;       // one cylinder moved from the secure to the public area
    bool noRoom = false;         // the secure area could not give that cylinder
};

// capacity T, requested first unit C (0 = none), requested secure area S, free end Q.
// A public area between 1 and 2015 sectors takes one cylinder from the secure area.
PartitionLayout PlanPartitionLayout(uint32_t capacity, uint32_t firstUnit, uint32_t secure, uint32_t reserved);

struct TwoDiskLayout {
    uint32_t disk1 = 0;
    uint32_t disk2 = 0;
    int adjustments = 0;  // cylinders moved from disk 2 to disk 1
    bool noRoom = false;  // disk 2 could not give a cylinder
};

// Disk 1 takes what disk 2 leaves of the capacity; a disk 1 below one cylinder (but not
// empty) grows by whole cylinders taken from disk 2.
TwoDiskLayout PlanTwoDiskLayout(uint32_t capacity, uint32_t disk2);

} // namespace velmira
