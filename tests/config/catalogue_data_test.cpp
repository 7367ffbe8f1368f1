// The shipped catalogue data/FlashList.ini against the shipped simulated disk models in
// data/sim/: every model's chip must be found by the arrival check with its own CE count.

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "config/flash_check.h"
#include "config/settings_file.h"
#include "platform/ini_profile.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

// The path is fixed at build time, so the tests find the data from any working directory.
const std::filesystem::path kData = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data";

struct Model {
    std::string name;
    std::array<uint8_t, 5> id{};
    int ceCount = 0;
    bool newId = false;
};

// Reads each .ini file in data/sim into a Model named after the file; other files are passed over.
std::vector<Model> ShippedModels()
{
    std::vector<Model> models;
    for (const auto& entry : std::filesystem::directory_iterator(kData / "sim")) {
        if (entry.path().extension() != ".ini")
            continue;
        IniDocument doc = *IniDocument::Load(entry.path());
        Model m;
        m.name = entry.path().stem().string();
        std::istringstream id(doc.GetString("Model", "ChipID", "", 100));
        for (uint8_t& b : m.id) {
            // Read as a number, because extracting into a uint8_t would take a single character.
            // Starting from 0 means that an ID with fewer than five bytes is filled up with zeros.
            unsigned v = 0;
            id >> std::hex >> v;
            b = static_cast<uint8_t>(v);
        }
        m.ceCount = doc.GetInt("Model", "CECount", 0);
        m.newId = doc.GetInt("Model", "NewID", 0) != 0;
        models.push_back(m);
    }
    return models;
}

// Builds the ID table of a disk with this chip: eight rows of six bytes, one row for each
// chip-enable. A present chip has a 0 followed by its five ID bytes, an absent one has 0xFF
// throughout. With ceCount 2, bytes 0 to 11 hold IDs, 12 to 47 are 0xFF and the rest stay 0.
std::array<uint8_t, 512> IdTable(const Model& m)
{
    std::array<uint8_t, 512> table{};
    for (int e = 0; e < 8; ++e)
        for (int i = 0; i < 6; ++i)
            table[static_cast<std::size_t>(e * 6 + i)] = e < m.ceCount ? (i == 0 ? 0 : m.id[i - 1]) : 0xFF;
    return table;
}

TEST(ShippedCatalogue, EveryModelChipIsACatalogueFlash)
{
    auto catalogue = LoadCatalogue(kData / "FlashList.ini");
    ASSERT_TRUE(catalogue);
    std::vector<Model> models = ShippedModels();
    // Guards against an empty folder, for which the loop below would pass without checking
    // anything.
    ASSERT_GE(models.size(), 10u);
    for (const Model& m : models) {
        auto table = IdTable(m);
        // With 0 no catalogue line is chosen, so the check has to find the chip by its ID.
        FlashCheck check = CheckFlashTable(table.data(), catalogue, 0);
        EXPECT_TRUE(check.ok) << m.name;
        EXPECT_EQ(check.ceCount, m.ceCount) << m.name;
        EXPECT_EQ(check.newId, m.newId ? 1 : 0) << m.name;
        // Points into the catalogue, which stays alive and unchanged for the whole test.
        const CatalogueLine* line = nullptr;
        for (const CatalogueLine& l : *catalogue)
            if (l.name == check.summaryName)
                line = &l;
        ASSERT_NE(line, nullptr) << m.name << ": " << check.summaryName;
        EXPECT_EQ(line->ceCount, m.ceCount) << m.name;

        // Selecting that flash in the settings: the check passes and Flash/FlashID name it.
        EXPECT_TRUE(CheckFlashTable(table.data(), catalogue, line->number).ok) << m.name;
        FlashSelection sel = DeriveFlashSelection(line->number, kData / "FlashList.ini", "auto");
        EXPECT_EQ(sel.Flash, line->name) << m.name;
        EXPECT_NE(sel.FlashID.view().find(line->id), std::string_view::npos) << m.name;

        // Where the ID bytes tell the geometry, the catalogue agrees with them.
        if (!m.newId) {
            // Without a catalogue the check has just the ID bytes to work out the page and block
            // size from.
            FlashCheck fromId = CheckFlashTable(table.data(), std::nullopt, 0);
            EXPECT_EQ(check.pageKB, fromId.pageKB) << m.name;
            EXPECT_EQ(check.blockKB, fromId.blockKB) << m.name;
        }
    }
}

// Catalogue entries are fields separated by commas, so a comment without a comma cannot pass for
// an entry.
TEST(ShippedCatalogue, CommentLinesHoldNoComma)
{
    std::string text = test::TempDir::Read(kData / "FlashList.ini");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == ';') {
            EXPECT_EQ(line.find(','), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace velmira
