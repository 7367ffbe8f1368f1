/*
 * Checks the fixed texts of the main window: controller names, version, title and button labels,
 * plus the range of controller versions accepted on arrival.
 */
#include <gtest/gtest.h>

#include "app/button_labels.h"
#include "app/station_texts.h"

namespace velmira {
namespace {

TEST(StationTexts, ControllerVersionTitle)
{
    const std::pair<uint8_t, const char*> cases[] = {
        {0x92, "Q9R716 <92>"}, {0xB5, "Q9R750 <B5>"}, {0xA8, "< IC=A8 >"},  {0x91, "Q9R715T <91>"},
        {0x93, "Q9R715T <93>"}, {0x9E, "Q9R716 <9E>"}, {0x85, "Q9R715 <85>"}, {0x00, "< IC=00 >"},
    };
    // A version without a name falls back to its two-digit hex value, so 0x00 gives "< IC=00 >".
    for (auto [version, text] : cases)
        EXPECT_EQ(ControllerText(version), text);
    EXPECT_EQ(VersionText("Linux"), "3.102  (2010.01.11) (Linux)");
    EXPECT_EQ(WindowTitle(VersionText("Linux")),
              "USB Flash Sorting and Mass Production Utility, Ver 3.102  (2010.01.11) (Linux)");
    // Tests both edges of the accepted range, 0xA4 to 0xA7.
    EXPECT_FALSE(IsArrivalSupported(0xA3));
    EXPECT_TRUE(IsArrivalSupported(0xA4));
    EXPECT_TRUE(IsArrivalSupported(0xA7));
    EXPECT_FALSE(IsArrivalSupported(0xA8));
}

TEST(ButtonLabelsTest, LanguageLabelsWithTheHotKeyLines)
{
    const auto labels = MakeButtonLabels(nullptr);
    EXPECT_EQ(labels.start, "START");
    EXPECT_EQ(labels.stop, "STOP\n(Ctrl-T)");
    EXPECT_EQ(labels.setup, "SETUP\n(Ctrl-S)");
    EXPECT_EQ(labels.quit, "QUIT\n(Ctrl-Q)");
    EXPECT_EQ(labels.portAlignment, "Port Alignment");
    // The lookup receives the default and returns it for unknown keys. The hot-key line is added
    // after the lookup, so a translation supplies the word alone.
    const auto local = MakeButtonLabels(
        [](const std::string& section, const std::string& key, const std::string& fallback) {
            return section == "BUTTON" && key == "STOP" ? std::string("HALT") : fallback;
        });
    EXPECT_EQ(local.stop, "HALT\n(Ctrl-T)");
    EXPECT_EQ(local.eject, "Eject");
}

} // namespace
} // namespace velmira
