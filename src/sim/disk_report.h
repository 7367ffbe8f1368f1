#pragma once
// What `velmira-cli sim inspect` and `sim export` show of a disk.

#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_disk.h"

namespace velmira::sim {

// A few lines of text: model, controller, chips, geometry, bad blocks, wear, LED and
// indicators, information page, and the logical disk (formatted or not, and its size).
std::string InspectDisk(SimDisk& disk);

// How the logical disk looks to a host: "FAT16 partition at sector 63, 1023 MB", or
// "not formatted".
std::string DescribeFormat(const SimDisk& disk);

// Writes the logical disk, all LogicalSectors() x 512 bytes, as a host reads it, into
// out (sparse where nothing was written; replaced atomically).
bool ExportLogicalDisk(const SimDisk& disk, const std::filesystem::path& out, std::string* error);
// Sectors [first, first + sectors) of the logical area as one image file.
bool ExportSectors(const SimDisk& disk, uint32_t first, uint32_t sectors, const std::filesystem::path& out,
                   std::string* error);

struct ExportedUnit {
    std::filesystem::path file;
    uint32_t sectors = 0;
    std::string what;  // "CD-ROM unit", "unit", "secure area"
};
// Each unit of a laid-out disk in its own file: OUT as given for a disk of one unit
// without a secure area, else <stem>-lun<n>[-secure]<ext> beside it.
bool ExportUnits(const SimDisk& disk, const std::filesystem::path& out, std::vector<ExportedUnit>& written,
                 std::string* error);

// The FAT partition of the first removable-disk unit alone (from the unit's partition
// table), as fsck.fat and mtools take it. Refuses a unit without a partition table.
bool ExportFirstPartition(const SimDisk& disk, const std::filesystem::path& out, ExportedUnit& written,
                          std::string* error);

// Writes raw pages of chip enable `ce`, block `block` (within the chip enable), pages
// first..last, into out: for each page its data bytes, then the 16-byte spare areas of
// its sectors (2048 + 64 bytes for a 2 KB page), as the cells hold them (a look that
// counts as no read). Refuses a range outside the flash.
bool ExportRawPages(SimDisk& disk, uint32_t ce, uint32_t block, uint32_t first, uint32_t last,
                    const std::filesystem::path& out, std::string* error);

} // namespace velmira::sim
