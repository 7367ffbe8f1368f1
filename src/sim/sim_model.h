#pragma once
// What a simulated disk is made of: the controller's firmware byte and inquiry strings,
// the NAND chips behind it (ID bytes per chip enable) and the presence timings.
// A model is a plain value; data/sim/*.ini describes the shipped ones.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmira::sim {

inline constexpr int kMaxChipEnables = 8;

using ChipId = std::array<uint8_t, 5>;

struct SimDiskModel {
    std::string name = "samsung-slc-1g";

    // Controller.
    uint8_t firmwareByte = 0xA4;
    // Inquiry: vendor at byte 8 (8 chars), product at 16 (16 chars), revision at 32 (4),
    // the station's product prefix at 36 (up to 20 chars). Blank-padded.
    std::string vendor = "MORVANTE";
    std::string product = "USB Flash Disk";
    std::string revision = "1.00";
    std::string productTag = "MVDSK";
    // Bytes 48..49 of the flash ID table. 55 AA is what production expects from the
    // 0xA4..0xA9 controllers; AA 55 marks valid extended information.
    std::array<uint8_t, 2> idTableSignature{0x55, 0xAA};

    // Flash: the same chip on each of ceCount chip enables (1..8).
    ChipId chipId{0xEC, 0xD3, 0x51, 0x95, 0x58};
    int ceCount = 1;
    // The chip follows the new ID layout (the catalogue says "NewID").
    bool newId = false;

    // Sectors of the plain logical area a host sees before the station has written
    // any on-flash structure. 0 = 15/16 of the raw flash, rounded down to whole MB.
    uint32_t logicalSectors = 0;

    // Station milliseconds a disk stays off the bus after a controller reset (FF 1D).
    uint32_t resetDelayMs = 1000;

    // Seed for everything random about this disk (defects, error counts, faults).
    uint64_t seed = 1;
};

// The default model: one Samsung 8 Gbit SLC chip, ID EC D3 51 95 58
// (1024 MB, 2 KB pages, 128 KB blocks of 64 pages, two dies, 8192 blocks),
// on a 0xA4 controller that answers "MORVANTE" / "MVDSK".
SimDiskModel DefaultModel();

// Raw flash size in MB from the device code (second ID byte); 0 for an unknown code.
uint32_t ChipMegabytes(const ChipId& id);

// Sectors of the plain logical area of a model (resolves logicalSectors = 0).
uint32_t PlainLogicalSectors(const SimDiskModel& model);

} // namespace velmira::sim
