/*
 * Turns the catalogue's text into numbered lines and judges a controller's flash ID table against
 * them. CheckFlashTable walks the eight table entries, looks each chip up in the catalogue, takes
 * size, page and block from the ID bytes or the matching line, and builds the texts and record
 * values. The total size adds up over the chips, while page, block and digits are overwritten, so
 * the last chip handled to the end decides them. No state is kept between calls.
 */
#include "app/flash_check.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/log_format.h"

namespace velmira {

namespace {

std::string Trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool SameHex(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Rejects nothing: a count that is not a number becomes 0 through atoi and missing fields stay
// empty, so even a broken line keeps its number.
CatalogueLine ParseLine(std::string_view text, int number)
{
    CatalogueLine entry;
    entry.number = number;
    // Name, CE count, n and the ID are the first four fields; what follows the ID
    // (from the comma after it) is read as one piece.
    std::array<std::string_view, 4> fields{};
    std::size_t start = 0;
    std::size_t rest = text.size();
    int found = 0;
    for (; found < 4; ++found) {
        const std::size_t comma = text.find(',', start);
        const std::size_t stop = comma == std::string_view::npos ? text.size() : comma;
        fields[found] = text.substr(start, stop - start);
        if (comma == std::string_view::npos) {
            ++found;
            break;
        }
        start = comma + 1;
        // The tail keeps its leading comma because the scan pattern below starts with one; with no
        // comma after the ID the tail is empty.
        if (found == 3)
            rest = comma;
    }
    entry.name = Trim(fields[0]);
    entry.ceCount = std::atoi(std::string(fields[1]).c_str());
    entry.idBytes = std::atoi(std::string(fields[2]).c_str());
    entry.id = Trim(fields[3]);
    const std::string tail(text.substr(rest));
    int page = 0;
    int block = 0;
    char mp[3] = {};
    // The scan stops at the first part that does not fit: ",8,1024" gives 2 and still sets page
    // and block, while ",8,1024,MP123" gives 5 and the digits 1, 2 and 3.
    const int read = std::sscanf(tail.c_str(), ",%d,%d,MP%c%c%c", &page, &block, &mp[0], &mp[1], &mp[2]);
    if (read >= 1)
        entry.pageKB = page;
    if (read >= 2)
        entry.blockKB = block;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (read == 5 && digit(mp[0]) && digit(mp[1]) && digit(mp[2]))
        entry.mpDigits = {static_cast<uint8_t>(mp[0] - '0'), static_cast<uint8_t>(mp[1] - '0'),
                          static_cast<uint8_t>(mp[2] - '0')};
    entry.newId = tail.find("NewID") != std::string::npos;
    return entry;
}

} // namespace

std::vector<CatalogueLine> ParseCatalogue(std::string_view text)
{
    std::vector<CatalogueLine> lines;
    int counter = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == ';')
            continue;
        if (line.find(',') == std::string::npos)
            continue;
        // Only lines that get this far advance the number, which is what the selected flash index
        // is compared with.
        lines.push_back(ParseLine(line, ++counter));
    }
    return lines;
}

std::optional<std::vector<CatalogueLine>> LoadCatalogue(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty list.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return ParseCatalogue(text.str());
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
        return "";
    }
}

// The number is in megabytes but the text in megabits or gigabits: 0xD7 gives 4096 and " 32Gb".
std::optional<ChipSize> FlashChipSize(uint8_t code)
{
    switch (code) {
    case 0x39: case 0x49: case 0x59: case 0xE6:
        return ChipSize{8, " 64Mb"};
    case 0x33: case 0x43: case 0x53: case 0x73:
        return ChipSize{16, " 128Mb"};
    case 0x35: case 0x45: case 0x55: case 0x75:
        return ChipSize{32, " 256Mb"};
    case 0x36: case 0x46: case 0x56: case 0x76:
        return ChipSize{64, " 512Mb"};
    case 0x72: case 0x74: case 0x78: case 0x79: case 0xA1: case 0xB1: case 0xC1: case 0xF1:
        return ChipSize{128, " 1Gb"};
    case 0x71: case 0xAA: case 0xBA: case 0xCA: case 0xDA:
        return ChipSize{256, " 2Gb"};
    case 0xAC: case 0xBC: case 0xCC: case 0xDC:
        return ChipSize{512, " 4Gb"};
    case 0xA3: case 0xB3: case 0xC3: case 0xD3:
        return ChipSize{1024, " 8Gb"};
    case 0xA5: case 0xB5: case 0xC5: case 0xD5:
        return ChipSize{2048, " 16Gb"};
    case 0xD7:
        return ChipSize{4096, " 32Gb"};
    default:
        return std::nullopt;
    }
}

FlashCheck CheckFlashTable(const uint8_t* table, const std::optional<std::vector<CatalogueLine>>& catalogue,
                           int flashIndex)
{
    // The two page bits reach 3 and a NewID line adds one, so the highest index is 4, the fifth
    // text.
    static constexpr const char* kPageTexts[] = {"SB", "LB", "4K", "8K", "16K"};
    FlashCheck check;
    int count = 0;
    bool selected = false;
    bool anyCount = false;
    for (int entry = 0; entry < 8; ++entry) {
        // Byte 0 of each 6-byte entry is skipped: entry 2 has its ID at bytes 13 to 17.
        const uint8_t* id = table + entry * 6 + 1;
        // An entry whose ID starts with FF or with two equal bytes, such as 00 00, is passed over
        // without being counted.
        if (id[0] == 0xFF || id[0] == id[1])
            continue;
        ++count;
        const std::string idText = StrPrintf("%02X%02X%02X%02X%02X", id[0], id[1], id[2], id[3], id[4]);
        const std::string dashed = StrPrintf("%02X-%02X-%02X-%02X-%02X", id[0], id[1], id[2], id[3], id[4]);

        const CatalogueLine* match = nullptr;
        if (catalogue) {
            for (const CatalogueLine& line : *catalogue) {
                // The CE count is compared with the chips counted so far, this one included, not
                // with the final total: a line for 2 can match only at the second chip.
                if (line.ceCount != 0 && line.ceCount != count)
                    continue;
                if (line.idBytes <= 0 || line.idBytes > 5 || line.id.size() < static_cast<std::size_t>(2 * line.idBytes))
                    continue;
                const std::size_t digits = static_cast<std::size_t>(2 * line.idBytes);
                // Only the first n bytes count and the first fitting line wins, so a line with a
                // short ID hides longer ones that follow it.
                if (SameHex(std::string_view(line.id).substr(0, digits), std::string_view(idText).substr(0, digits))) {
                    match = &line;
                    break;
                }
            }
        }
        if (match) {
            check.summaryName = match->name;
            check.summarySet = true;
            check.statusText = dashed;
            // Set anew at every match, so the last matched chip decides; a chip without a match
            // leaves both flags as they were.
            selected = match->number == flashIndex;
            anyCount = match->ceCount == 0;
        }
        const bool newId = match && match->newId;

        std::string description(FlashMakerName(id[0]));
        const auto size = FlashChipSize(id[1]);
        if (!size) {
            // An unknown device code ends the handling of this chip here.
            continue;
        }
        int chipMB = size->megabytes;
        // Adds one 64th in whole megabytes: 4096 becomes 4160, and a chip below 64 MB gains
        // nothing.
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
            description += kPageTexts[pageIndex + (newId ? 1 : 0)];
        }
        // Without a catalogue value, bits 4 and 5 pick 64, 128, 256 or 512 KB: a fourth ID byte of
        // 0x95 gives 128 KB blocks and, from its low two bits, 2 KB pages.
        const int blockKB = (match && match->blockKB) ? *match->blockKB : 64 << ((id[3] >> 4) & 0x03);
        // Up to 64 pages per block reads as SLC: 128 / 2 = 64 is SLC, 256 / 2 = 128 is MLC. The
        // test on pageKB keeps a catalogue page size of 0 from being divided by.
        description += (pageKB > 0 && blockKB / pageKB < 65) ? "-SLC" : "-MLC";

        if (!match) {
            check.summaryName = description;
            check.summarySet = true;
            check.statusText = dashed;
        }
        // 4096 MB in 1024 KB blocks makes 4096 blocks, or 2048 with a NewID line.
        const int blocks = blockKB > 0 ? chipMB * 1024 / blockKB / (newId ? 2 : 1) : 0;
        check.statusText += newId ? StrPrintf("(%d x %d), NewID", blocks, count) : StrPrintf("(%d x %d)", blocks, count);

        check.ceCount = count;
        check.pageKB = pageKB;
        check.blockKB = blockKB;
        check.mpDigits = match ? match->mpDigits : std::array<uint8_t, 3>{};
        check.newId = newId ? 1 : 0;
        check.recordSet = true;
    }
    if (check.totalMB == 0) {
        check.noFlash = true;
        check.ok = false;
    } else {
        // A selected flash must be the last line matched: index 3 fails when that line is number
        // 5, or when nothing matched. Index 0 skips this test, but a last match with CE count 0
        // fails either way.
        check.ok = !((flashIndex != 0 && !selected) || anyCount);
    }
    return check;
}

} // namespace velmira
