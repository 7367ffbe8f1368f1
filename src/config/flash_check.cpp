/*
 * Judges a disk's flash ID table in two independent ways, both walking its eight entries without
 * keeping state between calls. CheckFlashTable pairs chips with catalogue lines, adds up their
 * capacity and lets later chips overwrite the summary and record, so these describe the last chip
 * handled. CheckFlashIds looks for each ID in the expected text and returns at the first miss.
 */
#include "config/flash_check.h"

#include "config/flash_chips.h"
#include "platform/ascii_text.h"
#include "platform/log_format.h"

namespace velmira {

FlashCheck CheckFlashTable(const uint8_t* table, const std::optional<std::vector<CatalogueLine>>& catalogue,
                           int flashIndex)
{
    static constexpr const char* kPageTexts[] = {"SB", "LB", "4K", "8K", "16K"};
    FlashCheck check;
    int count = 0;
    bool selected = false;
    bool anyCount = false;
    for (int entry = 0; entry < 8; ++entry) {
        // Skips byte 0 of the entry: the ID of entry 2 is at bytes 13 to 17.
        const uint8_t* id = table + entry * 6 + 1;
        // Equal first and second bytes also mean no chip, which covers an entry of zeros.
        if (id[0] == 0xFF || id[0] == id[1])
            continue;
        ++count;
        const std::string idText = StrPrintf("%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4]);
        const std::string dashed = StrPrintf("%02X-%02X-%02X-%02X-%02X", id[0], id[1], id[2], id[3], id[4]);

        const CatalogueLine* match = nullptr;
        if (catalogue) {
            for (const CatalogueLine& line : *catalogue) {
                // count is the number of chips found so far, so a line for 2 CEs cannot match the
                // first chip, but can match the second.
                if (line.ceCount != 0 && line.ceCount != count)
                    continue;
                // Keeps both substr calls comparing exactly 2 * idBytes digits, as idText has just
                // ten.
                if (line.idBytes <= 0 || line.idBytes > 5 || line.id.size() < static_cast<std::size_t>(2 * line.idBytes))
                    continue;
                const std::size_t digits = static_cast<std::size_t>(2 * line.idBytes);
                if (EqualsNoCase(std::string_view(line.id).substr(0, digits), std::string_view(idText).substr(0, digits))) {
                    match = &line;
                    break;
                }
            }
        }
        if (match) {
            check.summaryName = match->name;
            check.summarySet = true;
            check.statusText = dashed;
            selected = match->number == flashIndex;
            anyCount = match->ceCount == 0;
        }
        const bool newId = match && match->newId;

        std::string description(FlashMakerName(id[0]));
        const ChipSizeRow* size = FindChipSize(id[1]);
        // The chip stays in count, and a match has already set the summary, but it adds no
        // capacity and no record.
        if (!size) {
            // An unknown device code ends the handling of this chip here.
            continue;
        }
        int chipMB = size->megabytes;
        // Adds one 64th for these chips: 4096 MB becomes 4160 MB.
        if (id[0] == 0x98 && (id[4] & 0x02) != 0)
            chipMB += chipMB / 64;
        check.totalMB += chipMB;
        description += size->text;
        description += ' ';
        const int pageIndex = id[3] & 0x03;
        int pageKB = 1 << pageIndex;
        if (match && match->pageKB) {
            pageKB = *match->pageKB;
            description += StrPrintf("%dK", pageKB);
        } else {
            // The highest index is 3 + 1 = 4, the last text.
            description += kPageTexts[pageIndex + (newId ? 1 : 0)];
        }
        // Without catalogue values, id[3] = 0x95 gives 2 KB pages and 128 KB blocks, 64 pages per
        // block, hence "-SLC"; 0xA5 gives 256 KB blocks, 128 pages, hence "-MLC".
        const int blockKB = (match && match->blockKB) ? *match->blockKB : 64 << ((id[3] >> 4) & 0x03);
        description += (pageKB > 0 && blockKB / pageKB < 65) ? "-SLC" : "-MLC";

        if (!match) {
            check.summaryName = description;
            check.summarySet = true;
            check.statusText = dashed;
        }
        // 1024 MB in 128 KB blocks makes 8192, or 4096 with newId; the test on blockKB prevents a
        // division by zero.
        const int blocks = blockKB > 0 ? chipMB * 1024 / blockKB / (newId ? 2 : 1) : 0;
        check.statusText += newId ? StrPrintf("(%d x %d), NewID", blocks, count) : StrPrintf("(%d x %d)", blocks, count);

        check.ceCount = count;
        check.pageKB = pageKB;
        check.blockKB = blockKB;
        check.mpDigits = match ? match->mpDigits : std::array<uint8_t, 3>{};
        check.newId = newId ? 1 : 0;
        check.recordSet = true;
    }
    // Also true when chips answered but none had a known device code.
    if (check.totalMB == 0) {
        check.noFlash = true;
        check.ok = false;
    } else {
        // Fails when a flash is selected but the last match was another line or there was none,
        // and whenever the last matched line has CE count 0.
        check.ok = !((flashIndex != 0 && !selected) || anyCount);
    }
    return check;
}

FlashIdCheck CheckFlashIds(const uint8_t* table, std::string_view flashIds)
{
    const std::string expected = ToUpperAscii(flashIds);
    const std::string named = flashIds.empty() ? std::string("(empty)") : std::string(flashIds);
    FlashIdCheck check;
    int found = 0;
    for (int entry = 0; entry < 8; ++entry) {
        const uint8_t* id = table + entry * 6 + 1;
        const std::string text = StrPrintf("%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4]);
        if (text == "FFFFFFFFFF")
            continue;
        // A substring search, so flashIds may list several IDs; expected is in upper case because
        // %02X writes the digits that way.
        if (expected.find(text) == std::string::npos) {
            check.log = StrPrintf("   CE-%d Flash ID=%s, expected an ID of FlashID=%s\r\n", entry, text.c_str(),
                                  named.c_str());
            return check;
        }
        ++found;
    }
    if (found == 0) {
        check.log = StrPrintf("   No flash ID found, expected an ID of FlashID=%s\r\n", named.c_str());
        return check;
    }
    check.ok = true;
    return check;
}

} // namespace velmira
