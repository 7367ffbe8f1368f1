/*
 * Folds a disk's chain of levels into one number, a hexadecimal digit per level: addresses 0, 3,
 * 2, 1, 0 give 0x3210.
 */
#include "device/location_code.h"

namespace velmira {

int32_t LocationCode(std::span<const TreeLevel> levelsFromDisk)
{
    uint32_t code = 0;
    int walked = 0;
    for (const TreeLevel& level : levelsFromDisk) {
        code = (code << 4) | (level.address & 0xFu);
        if (level.enumerator.find("PCI") != std::string::npos || ++walked == kMaxLocationLevels)
            break;
    }
    return static_cast<int32_t>(code);
}

} // namespace velmira
