#include <gtest/gtest.h>

#include "app/station_texts.h"

namespace velmira {
namespace {

TEST(StationTexts, ControllerVersionTitle)
{
    const std::pair<uint8_t, const char*> cases[] = {
        {0x92, "Q9R716 <92>"}, {0xB5, "Q9R750 <B5>"}, {0xA8, "< IC=A8 >"},  {0x91, "Q9R715T <91>"},
        {0x93, "Q9R715T <93>"}, {0x9E, "Q9R716 <9E>"}, {0x85, "Q9R715 <85>"}, {0x00, "< IC=00 >"},
    };
    for (auto [version, text] : cases)
        EXPECT_EQ(ControllerText(version), text);
    EXPECT_EQ(VersionText("Linux"), "3.102  (2010.01.11) (Linux)");
    EXPECT_EQ(WindowTitle(VersionText("Linux")),
              "USB Flash Sorting and Mass Production Utility, Ver 3.102  (2010.01.11) (Linux)");
    EXPECT_FALSE(IsArrivalSupported(0xA3));
    EXPECT_TRUE(IsArrivalSupported(0xA4));
    EXPECT_TRUE(IsArrivalSupported(0xA7));
    EXPECT_FALSE(IsArrivalSupported(0xA8));
}

} // namespace
} // namespace velmira
