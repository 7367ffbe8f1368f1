#pragma once
// The flash checks on a disk's flash ID table (512 bytes: 8 entries of 6 bytes, one per
// chip enable; bytes 1..5 of an entry are the chip's ID). Both are pure: the station
// applies their results to the slot's record, lines and log.
// - The arrival check reads the table against the flash catalogue and the selected flash.
// - The Check Flash ID mode compares every chip's ID with the selected flash's FlashID.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/flash_catalogue.h"

namespace velmira {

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

// The arrival check. `catalogue` is nullopt when FlashList.ini is missing; flashIndex is
// the FlashIndex setting (0 = no flash selected).
FlashCheck CheckFlashTable(const uint8_t* table512, const std::optional<std::vector<CatalogueLine>>& catalogue,
                           int flashIndex);

struct FlashIdCheck {
    bool ok = false;
    std::string log;  // on a failure: the log line naming the ID found and the IDs expected
};

// The Check Flash ID mode: every present chip's ID, as ten hexadecimal digits, must occur
// in `flashIds` (the FlashID setting), compared without regard to case, and at least one
// chip must be present. An entry of all 0xFF is no chip. The first chip not found ends
// the check.
FlashIdCheck CheckFlashIds(const uint8_t* table512, std::string_view flashIds);

} // namespace velmira
