/*
 * Gives the built-in disk model and works out flash sizes from chip ID bytes; PlainLogicalSectors
 * falls back on ChipMegabytes when a model names no sector count of its own.
 */
#include "sim/sim_model.h"

namespace velmira::sim {

SimDiskModel DefaultModel() { return SimDiskModel{}; }

uint32_t ChipMegabytes(const ChipId& id)
{
    // Device codes of the 8 Mbit .. 32 Gbit parts, as their datasheets list them.
    switch (id[1]) {
    case 0x39: case 0x49: case 0x59: case 0xE6: return 8;
    case 0x33: case 0x43: case 0x53: case 0x73: return 16;
    case 0x35: case 0x45: case 0x55: case 0x75: return 32;
    case 0x36: case 0x46: case 0x56: case 0x76: return 64;
    case 0x72: case 0x74: case 0x78: case 0x79:
    case 0xA1: case 0xB1: case 0xC1: case 0xF1: return 128;
    case 0x71: case 0xAA: case 0xBA: case 0xCA: case 0xDA: return 256;
    case 0xAC: case 0xBC: case 0xCC: case 0xDC: return 512;
    case 0x03: case 0xA3: case 0xB3: case 0xC3: case 0xD3: return 1024;
    case 0xA5: case 0xB5: case 0xC5: case 0xD5: return 2048;
    case 0xD7: return 4096;
    default: return 0;
    }
}

uint32_t PlainLogicalSectors(const SimDiskModel& model)
{
    if (model.logicalSectors != 0)
        return model.logicalSectors;
    const uint64_t rawMb = static_cast<uint64_t>(ChipMegabytes(model.chipId)) * model.ceCount;
    // One 1024 MB chip gives 960 MB, or 1966080 sectors. The division comes before the 2048, so 8
    // MB gives 7 MB and not 7.5; an unknown chip code gives 0.
    return static_cast<uint32_t>(rawMb * 15 / 16 * 2048);
}

} // namespace velmira::sim
