/*
 * Checks the text lines that BuildSettingsInfo makes from plain field values and a lookup for
 * translated texts. One test fills in a sorting mode and compares whole lines, spacing included.
 * The other uses a partly filled language table and modes that leave lines empty.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/settings_info.h"

namespace velmira {
namespace {

TEST(SettingsInfo, SortingModesShowTheMethodAndEccLine)
{
    SettingsInfoFields f;
    f.flash = "K9K8G08U0A";
    f.flashTypeIndex = 3;
    f.sortingMethodIndex = 5;
    // Counted from zero here but shown from one, so 2 appears as "3" in the pattern line.
    f.sortingPatternNumber = 2;
    f.sortingEccIndex = 4;
    f.flashTimingIndex = 2;
    // Page mode 2 adds a tab and <HP> to the ECC line; mode 1, set further down, drops just that
    // ending.
    f.sortingPageMode = 2;
    f.vendorName = "MORVANTE";
    f.productName = "USB DISK";
    f.flashId = "ECD3519558";
    // Hands back the fallback each time, so the lines compared are the built-in texts.
    const auto builtIn = [](const std::string&, const std::string&, const std::string& fallback) { return fallback; };
    const InfoLines lines = BuildSettingsInfo(f, builtIn);
    EXPECT_EQ(lines.flash, " Flash: K9K8G08U0A");
    EXPECT_EQ(lines.method, " Level:3-Super Fast Test(141)");
    EXPECT_EQ(lines.pattern, "3");
    EXPECT_EQ(lines.ecc, " ECC: 4-bit ECC      [50ns]\t<HP>");
    EXPECT_EQ(lines.vendor, " Vendor: MORVANTE");
    EXPECT_EQ(lines.product, " Product: USB DISK");
    EXPECT_EQ(lines.flashId, " Flash ID: ECD3519558");

    f.sortingPageMode = 1;
    EXPECT_EQ(BuildSettingsInfo(f, builtIn).ecc, " ECC: 4-bit ECC      [50ns]");
}

TEST(SettingsInfo, OtherModesAndLanguageTexts)
{
    // Holds two texts only. ITEM5 answers for flashTypeIndex 4, as the item keys run one ahead of
    // the index.
    const std::map<std::pair<std::string, std::string>, std::string> language = {
        {{"SETTING", "FlashScanMode"}, "Modus"}, {{"MENU_FLASHTYPE", "ITEM5"}, "Flash-ID pruefen"}};
    const auto lookup = [&](const std::string& section, const std::string& key, const std::string& fallback) {
        auto it = language.find({section, key});
        return it == language.end() ? fallback : it->second;
    };
    SettingsInfoFields f;
    f.flashTypeIndex = 4;
    f.vendorName = "MORVANTE";
    const InfoLines check = BuildSettingsInfo(f, lookup);
    EXPECT_EQ(check.method, " Modus:Flash-ID pruefen");
    EXPECT_EQ(check.pattern, "");
    EXPECT_EQ(check.ecc, "");
    EXPECT_EQ(check.vendor, "") << "Check Flash ID shows no vendor, product or flash ID";
    EXPECT_EQ(check.flashId, "");
    for (int type : {6, 7})
        EXPECT_EQ(BuildSettingsInfo(SettingsInfoFields{.flashTypeIndex = type}, lookup).product, "");
    // Index 0 has no text in the table, so the built-in mode name follows the translated caption,
    // and the vendor line is back.
    f.flashTypeIndex = 0;
    const InfoLines normal = BuildSettingsInfo(f, lookup);
    EXPECT_EQ(normal.method, " Modus:Normal Flash");
    EXPECT_EQ(normal.vendor, " Vendor: MORVANTE");
}

} // namespace
} // namespace velmira
