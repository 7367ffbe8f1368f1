// One numbering of the catalogue's lines: the FlashIndex a save derives Flash and FlashID
// from is the line the arrival check accepts as the selected flash.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "config/flash_catalogue.h"
#include "config/flash_check.h"
#include "config/settings_file.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

std::array<uint8_t, 512> TableOf(const std::string& idHex)
{
    std::array<uint8_t, 512> table{};
    for (int ce = 0; ce < 8; ++ce)
        std::memset(&table[static_cast<std::size_t>(ce * 6 + 1)], 0xFF, 5);
    for (std::size_t i = 0; i < 5; ++i)
        table[1 + i] = static_cast<uint8_t>(std::stoi(idHex.substr(2 * i, 2), nullptr, 16));
    table[48] = 0x55;
    table[49] = 0xAA;
    return table;
}

// Comment lines with commas in them, a blank line and a line without a comma between
// the flashes.
const char* kCatalogue = "; FlashList.ini, the station's flashes\r\n"
                         "; name, CE count, ID bytes, ID, page KB, block KB, MP digits\r\n"
                         "Samsung K9F8G08,1,5,ECD3519558,2,128,MP000\r\n"
                         "\r\n"
                         "; Toshiba parts, SLC first\r\n"
                         "Toshiba TC58DVG02,1,5,98DA809550,2,128,MP000\r\n"
                         "[no comma]\r\n"
                         "Hynix HY27UT088G,1,5,ADD314A564,2,256,MP000\n"
                         ";Samsung K9G8G08,1,5,ECD3142564,2,256,MP000\r\n";

TEST(FlashCatalogue, SettingsAndArrivalCheckNumberTheLinesAlike)
{
    test::TempDir dir;
    const auto file = dir.Write("FlashList.ini", kCatalogue);
    const auto lines = LoadCatalogue(file);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u) << "comment lines never count, commas or not";
    for (const CatalogueLine& line : *lines) {
        SCOPED_TRACE(line.name);
        const FlashSelection sel = DeriveFlashSelection(line.number, file, "auto");
        EXPECT_EQ(sel.Flash, line.name);
        EXPECT_EQ(sel.FlashID, line.text.substr(line.name.size() + 3));
        const auto table = TableOf(line.id);
        const FlashCheck check = CheckFlashTable(table.data(), lines, line.number);
        EXPECT_TRUE(check.ok) << "the saved FlashIndex selects the flash the settings named";
        EXPECT_EQ(check.summaryName, line.name);
    }
    EXPECT_EQ((*lines)[1].name, "Toshiba TC58DVG02");
    EXPECT_EQ((*lines)[1].number, 2);
}

TEST(FlashCatalogue, TheLineAFlashIndexSelects)
{
    const struct {
        const char* text;
        int index;
        const char* line;  // nullptr: none
    } cases[] = {
        {kCatalogue, 1, "Samsung K9F8G08,1,5,ECD3519558,2,128,MP000"},
        {kCatalogue, 3, "Hynix HY27UT088G,1,5,ADD314A564,2,256,MP000"},
        {kCatalogue, 0, nullptr},
        {kCatalogue, -2, nullptr},
        // Past the last line: the reading runs out on the last line that is no comment.
        {kCatalogue, 9, "Hynix HY27UT088G,1,5,ADD314A564,2,256,MP000"},
        {"A,1,5,ECD3519558\r\nno comma", 2, nullptr},
        {"A,1,5,ECD3519558\r\n\r\n", 2, nullptr},
        {"A,1,5,ECD3519558", 1, "A,1,5,ECD3519558"},  // a last line without a line end
        {"; only, comments\r\n", 1, nullptr},
        {"", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " in " << c.text);
        const auto line = SelectedCatalogueText(c.text, c.index);
        if (c.line) {
            ASSERT_TRUE(line);
            EXPECT_EQ(*line, c.line);
        } else {
            EXPECT_FALSE(line);
        }
    }
}

} // namespace
} // namespace velmira
