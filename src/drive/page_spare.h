#pragma once
// The page image of a system page as the controller writes it: 2048 data bytes, then
// the spare block that carries four 16-byte spare areas at 0x800, 0x810, 0x820 and
// 0x830. The firmware finds its system blocks by the tag and block field in them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmira {

inline constexpr std::size_t kPageDataBytes = 2048;
inline constexpr std::size_t kPageImageBytes = 2560;  // 4 sectors with their spare block
using PageImage = std::array<uint8_t, kPageImageBytes>;

// A page as the flash holds it after an erase: every byte 0xFF.
inline PageImage ErasedPageImage()
{
    PageImage page;
    page.fill(0xFF);
    return page;
}

// Spare tags of the system blocks.
inline constexpr uint16_t kSpareTagBoot = 0x80;
inline constexpr uint16_t kSpareTagInfo = 0x40;
inline constexpr uint16_t kSpareTagSpareBlock = 0x20;
inline constexpr uint16_t kSpareTagFatTable = 0x15;
inline constexpr uint16_t kSpareTagFirmware = 117;

// Bytes 0x800..0x801 = tag (little-endian), 0x802 = 0xF0; in each of the areas at
// 0x810, 0x820 and 0x830 bytes 0..1 = field (little-endian) and byte 2 = its high
// byte XOR its low byte. The other spare bytes keep their value.
inline void FillSpareArea(std::span<uint8_t, kPageImageBytes> page, uint16_t tag, uint16_t field)
{
    page[0x800] = static_cast<uint8_t>(tag);
    page[0x801] = static_cast<uint8_t>(tag >> 8);
    page[0x802] = 0xF0;
    const auto low = static_cast<uint8_t>(field);
    const auto high = static_cast<uint8_t>(field >> 8);
    for (std::size_t area : {0x810u, 0x820u, 0x830u}) {
        page[area] = low;
        page[area + 1] = high;
        page[area + 2] = static_cast<uint8_t>(high ^ low);
    }
}

} // namespace velmira
