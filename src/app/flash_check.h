#pragma once
// The arrival flash check: the flash ID table of a disk's controller read against the
// flash catalogue FlashList.ini and the selected flash. The check itself is pure; the
// station applies its result to the slot's record and lines.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmira {

// One line of FlashList.ini: name, CE count (0 = any), number n of ID bytes to compare,
// the ID as hexadecimal digits, then optionally ",page KB,block KB,MPxyz", and the word
// "NewID" anywhere after the ID.
struct CatalogueLine {
    std::string name;
    int ceCount = 0;
    int idBytes = 0;
    std::string id;
    std::optional<int> pageKB;
    std::optional<int> blockKB;
    std::array<uint8_t, 3> mpDigits{};  // 0 unless the line has "MP" and three digits
    bool newId = false;
    int number = 0;  // 1-based among the catalogue's lines that hold a comma
};

// The catalogue's lines as the check reads them: ";" lines are skipped, and every other
// line holding a comma counts (and is numbered) whether or not it parses.
std::vector<CatalogueLine> ParseCatalogue(std::string_view text);
// Reads FlashList.ini; nullopt when it cannot be opened.
std::optional<std::vector<CatalogueLine>> LoadCatalogue(const std::filesystem::path& file);

// The maker's name by the first ID byte ("" when unknown).
std::string_view FlashMakerName(uint8_t maker);
// MB per chip and size text by the device code (second ID byte); nullopt when unknown.
struct ChipSize {
    int megabytes;
    std::string_view text;
};
std::optional<ChipSize> FlashChipSize(uint8_t deviceCode);

struct FlashCheck {
    // What the slot's lines show.
    std::string summaryName;  // the summary's second column (kept when nothing is set)
    bool summarySet = false;
    std::string statusText;
    bool ok = false;          // false: image 6 and the Err1 failure
    bool noFlash = false;     // no chip at all: the summary shows "( No FLASH )"
    // What goes into the slot's record.
    int ceCount = 0;
    int pageKB = 0;
    int blockKB = 0;
    std::array<uint8_t, 3> mpDigits{};
    int newId = 0;
    bool recordSet = false;   // false when no chip was handled to the end
    int totalMB = 0;
};

// The check over a 512-byte flash ID table (8 entries of 6 bytes; bytes 1..5 of an
// entry are the ID). `catalogue` is nullopt when FlashList.ini is missing; flashIndex
// is the FlashIndex setting (0 = no flash selected).
FlashCheck CheckFlashTable(const uint8_t* table512, const std::optional<std::vector<CatalogueLine>>& catalogue,
                           int flashIndex);

} // namespace velmira
