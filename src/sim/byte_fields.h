/*
 * Builds integers from single bytes and splits them again, so neither the pointer's alignment nor
 * the host's byte order matters. The caller guarantees the field's full width.
 */
#pragma once
// Multi-byte fields of command blocks, data phases and on-disk records.

#include <cstdint>

namespace velmira::sim {

inline uint32_t Le32(const uint8_t* p)
{
    // Widened first: 0x80 << 24 does not fit an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t Be24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]; }

inline uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | Be24(p + 1); }

inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace velmira::sim
