/*
 * Derives a chip's size and maker from two ID bytes through constant tables. Device codes that
 * share a size and the same cleared ID bytes form one row, and FindChipSize hands out pointers
 * into that table, which stay valid for the whole run.
 */
#include "config/flash_chips.h"

#include <algorithm>
#include <array>

namespace velmira {

namespace {

// The code lists need static storage, because the rows hold spans that point at them and copy
// nothing.
constexpr std::array<uint8_t, 4> k64Mbit{0x39, 0x49, 0x59, 0xE6};
constexpr std::array<uint8_t, 4> k128Mbit{0x33, 0x43, 0x53, 0x73};
constexpr std::array<uint8_t, 4> k256Mbit{0x35, 0x45, 0x55, 0x75};
constexpr std::array<uint8_t, 4> k512Mbit{0x36, 0x46, 0x56, 0x76};
// Same size as k1Gbit, but in a row of its own because its third ID byte is cleared.
constexpr std::array<uint8_t, 4> k1GbitEarly{0x72, 0x74, 0x78, 0x79};
constexpr std::array<uint8_t, 4> k1Gbit{0xA1, 0xB1, 0xC1, 0xF1};
constexpr std::array<uint8_t, 1> k2GbitEarly{0x71};
constexpr std::array<uint8_t, 4> k2Gbit{0xAA, 0xBA, 0xCA, 0xDA};
constexpr std::array<uint8_t, 4> k4Gbit{0xAC, 0xBC, 0xCC, 0xDC};
// 0x03 is an 8 Gbit code of its own besides the A3..D3 family.
constexpr std::array<uint8_t, 5> k8Gbit{0x03, 0xA3, 0xB3, 0xC3, 0xD3};
constexpr std::array<uint8_t, 4> k16Gbit{0xA5, 0xB5, 0xC5, 0xD5};
constexpr std::array<uint8_t, 1> k32Gbit{0xD7};

// Megabytes are the megabits divided by 8, so 64Mb is 8. Each text begins with a blank because the
// arrival check appends it straight to the maker's name, as in "Samsung 8Gb".
constexpr ChipSizeRow kRows[] = {
    {k64Mbit, 8, " 64Mb", ClearedIdBytes::ThirdAndFourth},
    {k128Mbit, 16, " 128Mb", ClearedIdBytes::ThirdAndFourth},
    {k256Mbit, 32, " 256Mb", ClearedIdBytes::ThirdAndFourth},
    {k512Mbit, 64, " 512Mb", ClearedIdBytes::ThirdAndFourth},
    {k1GbitEarly, 128, " 1Gb", ClearedIdBytes::Third},
    {k1Gbit, 128, " 1Gb", ClearedIdBytes::None},
    {k2GbitEarly, 256, " 2Gb", ClearedIdBytes::Third},
    {k2Gbit, 256, " 2Gb", ClearedIdBytes::None},
    {k4Gbit, 512, " 4Gb", ClearedIdBytes::None},
    {k8Gbit, 1024, " 8Gb", ClearedIdBytes::None},
    {k16Gbit, 2048, " 16Gb", ClearedIdBytes::None},
    {k32Gbit, 4096, " 32Gb", ClearedIdBytes::None},
};

} // namespace

std::span<const ChipSizeRow> ChipSizeTable() { return kRows; }

const ChipSizeRow* FindChipSize(uint8_t deviceCode)
{
    // The first row holding the code wins, so a code added to two rows would silently take the
    // smaller size.
    for (const ChipSizeRow& row : kRows)
        if (std::find(row.deviceCodes.begin(), row.deviceCodes.end(), deviceCode) != row.deviceCodes.end())
            return &row;
    return nullptr;
}

std::string_view FlashMakerName(uint8_t maker)
{
    switch (maker) {
    case 0x01:
    case 0x45:
        return "SanDisk";
    case 0x07:
        return "RENESAS";
    case 0x20:
        return "ST";
    case 0x2C:
        return "Micron";
    case 0x3B:
        return "Q9";
    case 0x79:
        return "PFC";
    case 0x89:
        return "Intel";
    case 0x98:
        return "Toshiba";
    case 0xAD:
        return "Hynix ";
    case 0xC1:
        return "Infineon";
    case 0xEC:
        return "Samsung";
    default:
        // An empty name leaves the arrival check's description starting with the size.
        return "";
    }
}

} // namespace velmira
