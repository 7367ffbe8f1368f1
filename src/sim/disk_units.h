#pragma once
// The units a laid-out disk shows the host after power-up, read from the layout fields
// of its card information page (as the station's disk layout writes them): a CD-ROM
// unit with 2048-byte blocks in front, a public area with its secure area behind it,
// or two removable disks. All in 512-byte sectors of the plain logical area.

#include <array>
#include <cstdint>
#include <vector>

namespace velmira::sim {

struct DiskUnit {
    uint32_t first = 0;    // first logical sector
    uint32_t sectors = 0;  // the whole unit, secure area included
    bool cdrom = false;    // peripheral type 5, 2048-byte blocks
    uint32_t publicSectors = 0;  // with a secure area: the public part in front; else = sectors
    bool HasSecureArea() const { return publicSectors < sectors; }
};

// The units of the page; one unit over the whole area when the page holds no layout.
std::vector<DiskUnit> UnitsOfPage(const std::array<uint8_t, 2048>& page, uint32_t logicalSectors);

// What the host addresses on the disk's handle: sectors [first, first + sectors) in
// blocks of blockBytes.
struct HostView {
    uint32_t first = 0, sectors = 0;
    uint32_t blockBytes = 512;
    bool cdrom = false;
};
// Unit 0 as the host sees it: its public area, or its secure area once area 1 is selected.
HostView FrontView(const std::vector<DiskUnit>& units, uint8_t selectedArea);

} // namespace velmira::sim
