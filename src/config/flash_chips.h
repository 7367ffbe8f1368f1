#pragma once
// What the station knows about a NAND chip from its ID bytes alone: the size of a chip
// by its device code (second ID byte) and the maker's name by the first ID byte. Both the
// arrival flash check and the drive's flash identification read this one table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmira {

// Which ID bytes the drive's identification sets to 0 before it reads the geometry from
// them: small-page parts and the first 1 and 2 Gbit large-page parts carry no usable
// third (and fourth) byte.
enum class ClearedIdBytes : uint8_t { None, Third, ThirdAndFourth };

struct ChipSizeRow {
    std::span<const uint8_t> deviceCodes;
    int megabytes;           // MB per chip
    std::string_view text;   // the size as the arrival check describes it (" 1Gb")
    ClearedIdBytes cleared;
};

// The rows, smallest chips first. A device code appears in at most one row.
std::span<const ChipSizeRow> ChipSizeTable();

// The row of a device code; nullptr for a code the station does not know (the
// identification then takes the entry for no chip and clears the third and fourth bytes).
const ChipSizeRow* FindChipSize(uint8_t deviceCode);

// The maker's name by the first ID byte ("" when unknown; Hynix keeps its trailing blank).
std::string_view FlashMakerName(uint8_t maker);

} // namespace velmira
