#pragma once
// Multi-byte fields of command blocks, data phases and on-disk records. The unprefixed
// forms are little-endian (FAT structures, the controller's own fields); the Be forms
// are big-endian (SCSI LBAs and counts). Loads return 32-bit values so callers can
// combine them without promotion surprises.

#include <cstdint>

namespace velmira {

inline void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

inline uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

inline void PutBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline uint32_t GetBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

inline void PutBe24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

inline uint32_t GetBe24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

inline uint32_t GetBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | GetBe24(p + 1); }

inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace velmira
