#pragma once
// The location code of a disk: a 32-bit number made from the chain of device-tree
// levels between the disk and its USB host controller, so the same physical port
// always gives the same code.

#include <cstdint>
#include <span>
#include <string>

namespace velmira {

// One level of the walk from the disk's node to its parents.
struct TreeLevel {
    uint32_t address = 0;    // the node's bus address ("address" property)
    std::string enumerator;  // the node's enumerator name ("USBSTOR", "USB", "PCI", ...)
};

inline constexpr int kMaxLocationLevels = 10;

// Walks the levels from the disk upwards. Each level adds the low 4 bits of its
// address as one hexadecimal digit below the ones before it, so the disk's own
// level ends in the highest digit used. The walk stops after the level whose
// enumerator contains "PCI" (its digit included), at the end of the chain, or after
// 10 levels. Only the last 8 digits fit: earlier ones are shifted out.
int32_t LocationCode(std::span<const TreeLevel> levelsFromDisk);

} // namespace velmira
