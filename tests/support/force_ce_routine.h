#pragma once
// A Force-CE routine for station tests: 16 bytes that begin with the tag the simulated
// controllers recognise, the rest a pattern a test can find in the data page.

#include <array>
#include <cstdint>

namespace velmira::test {

inline constexpr std::array<uint8_t, 16> kForceCeRoutine{'V', 'M', 'R', '.', 'F', 'C', 'E', ' ',
                                                         0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

} // namespace velmira::test
