#pragma once
// What the controller does at power-up and after a reset: it looks for the boot block
// by its signature, reads the boot page, the page list, the information block, the
// window blocks and the firmware copies, and builds the logical disk from them.
//
// Logical sector L lies in logical block L / (pages x sectors per page): logical block
// j is entry j of the window tables taken in order (window j / 512, entry j % 512),
// page i of it is physical page pages[i] (every page in full-page mode, the page list
// in half-page mode), and the sector is L % sectors per page of the real page.
// The disk holds MaxLba + 1 sectors (on New-ID flash the boot page's doubled value
// + 1, counted in real pages).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/nand_array.h"

namespace velmira::sim {

struct LogicalMap {
    uint32_t sectors = 0;
    uint32_t sectorsPerPage = 0;
    std::vector<uint16_t> blocks;  // logical block -> physical block
    std::vector<uint8_t> pages;    // page of a logical block -> physical page

    struct Place {
        uint32_t block, page, sector;
    };
    uint32_t SectorsPerBlock() const { return static_cast<uint32_t>(pages.size()) * sectorsPerPage; }
    Place Locate(uint64_t lba) const
    {
        const uint32_t perBlock = SectorsPerBlock();
        const uint32_t inBlock = static_cast<uint32_t>(lba % perBlock);
        return {blocks[lba / perBlock], pages[inBlock / sectorsPerPage], inBlock % sectorsPerPage};
    }
};

struct PowerUpResult {
    bool bootBlockFound = false;
    uint32_t bootBlock = 0;
    std::optional<LogicalMap> disk;  // none: the controller presents no medium
    std::string note;                // what it found, or why it has no disk
};

// Reads the structures from the flash of a controller with `firmware` byte.
PowerUpResult PowerUpFromFlash(NandArray& nand, uint8_t firmware);

} // namespace velmira::sim
