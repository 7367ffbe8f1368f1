#pragma once
// The data patterns of the sorting's program pass: every pattern is derived from one
// fixed table of 1024 pseudo-random bytes and uploaded to the controller's pattern
// window (RAM 0xA000..0xA5FF) before the program commands that use it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/drive.h"

namespace velmira {

inline constexpr std::size_t kPatternBaseBytes = 1024;
inline constexpr std::size_t kTestPatternBytes = 1536;
inline constexpr uint32_t kTestPatternAddress = 0xA000;

// The fixed base table.
const std::array<uint8_t, kPatternBaseBytes>& PatternBaseTable();

// The pattern of pass `pass` and sub-pattern `subPattern` (taken mod 3): each base
// byte plus pass / 2, complemented or XORed with 0x55 / 0xAA by sub-pattern and the
// pass's parity; bytes 1024..1535 are the complement of bytes 0..511.
std::array<uint8_t, kTestPatternBytes> TestPattern(int pass, int subPattern);

// Builds the pattern and writes it to RAM 0xA000, 0xA200, 0xA400 (512 bytes each); at
// detail log level logs its first bytes. Write failures are not reported (the tests
// never fail on their own).
void BuildTestPattern(CDrive& drive, int pass, int subPattern);

} // namespace velmira
