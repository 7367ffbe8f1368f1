#pragma once
// The units a restarted disk gets, worked out from the settings before anything is
// written: the CD-ROM unit in front, the public area or first disk, the secure area
// or second disk, the sectors left free at the end, and what goes into each.

#include <cstdint>
#include <optional>
#include <string>

#include "config/production_settings.h"

namespace velmira {

// Sectors left free at the end of every disk.
inline constexpr uint32_t kReservedEndSectors = 128;

struct UnitPlan {
    uint32_t capacity = 0;        // sectors the restarted disk reports
    uint32_t cdSectors = 0;       // the CD-ROM unit in front; 0 = none
    uint32_t reservedSectors = kReservedEndSectors;
    uint32_t secondSectors = 0;   // the second area as configured: the secure area or disk 2
    bool twoDisks = false;        // two removable disks instead of a public and a secure area
    bool secureArea = false;      // the second area is a password-protected secure area
    std::string publicFolder;     // copied into the public area or disk 1; empty = none
    std::string secondFolder;     // copied into the secure area or disk 2; empty = none
    std::string isoPath;          // written into the CD-ROM unit; empty = none
    std::string securePassword;
    std::string securePasswordHint;

    // All sizes in 512-byte sectors, unsigned 32-bit as the controller counts them.
    uint32_t AvailableSectors() const { return capacity - cdSectors - reservedSectors; }
    // The public area, or disk 1.
    uint32_t FirstSectors() const { return AvailableSectors() - secondSectors; }
    // What the partitioning is asked to make secure: nothing unless the secure area is on.
    uint32_t SecureSectors() const { return secureArea ? secondSectors : 0; }
};

// The CD-ROM unit for an image of imageBytes (absent: no image): whole 2048-byte CD
// sectors, counted in 512-byte sectors. A non-zero forced size replaces it.
uint32_t CdromUnitSectors(std::optional<uint64_t> imageBytes, uint32_t forcedSectors);

// The plan for a disk of `capacity` sectors whose CD-ROM unit takes cdSectors
// (at most the capacity). isoPath is the image as the job found it; it is used only
// when there is a CD-ROM unit. A first area larger than the disk leaves the second
// area everything; two disks are made only without a forced CD-ROM size.
UnitPlan PlanUnits(const ProductionSettings& settings, uint32_t capacity, uint32_t cdSectors,
                   const std::string& isoPath);

} // namespace velmira
