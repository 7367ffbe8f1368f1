#pragma once
// What a simulated disk tells the USB host about itself besides its inquiry data: the
// serial number of its serial string descriptor. The controller serves the descriptor
// from its card information page (bytes 828 on: the descriptor's length, 3, then the
// number's characters as UTF-16); a disk whose page was never written, or whose page
// holds no well-formed descriptor, reports the serial it left the factory with.

#include <array>
#include <cstdint>
#include <string>

namespace velmira::sim {

inline constexpr std::size_t kInfoSerialDescriptor = 828;

// The factory serial of a disk made from a model with this seed: 16 hexadecimal digits.
std::string FactorySerial(uint64_t seed);

std::string SerialOfInfoPage(bool written, const std::array<uint8_t, 2048>& page, uint64_t seed);

} // namespace velmira::sim
