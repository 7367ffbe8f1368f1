/*
 * Pins the Bulk-Only Transport wrappers to literal bytes. The command wrapper is also parsed back,
 * so a mistake shared by builder and parser still fails against the literals. The refusal test
 * spoils a wrapper known to parse, one property at a time. The status wrapper is only built, never
 * parsed.
 */
#include "usbfront/bot_wrappers.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmira::usbfront {
namespace {

TEST(BotWrappers, CommandBlockWrapperFieldsRoundTrip)
{
    CommandBlockWrapper cbw;
    // All four bytes differ, so a wrong byte order cannot pass: the tag must come out as D4 C3 B2
    // A1.
    cbw.tag = 0xA1B2C3D4;
    cbw.dataLength = 0x00010004;
    // Direction travels as the top bit of the flags byte, hence 0x80 after the length.
    cbw.dataIn = true;
    cbw.lun = 3;
    cbw.cdbLength = 12;
    cbw.cdb = {0xFF, 0x03, 0x68};
    const auto bytes = BuildCbw(cbw);
    // Signature "USBC" and the little-endian fields where the transport puts them.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15),
              (std::vector<uint8_t>{0x55, 0x53, 0x42, 0x43, 0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x00, 0x01, 0x00, 0x80, 3, 12}));
    const auto parsed = ParseCbw(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->tag, cbw.tag);
    EXPECT_EQ(parsed->dataLength, cbw.dataLength);
    EXPECT_TRUE(parsed->dataIn);
    EXPECT_EQ(parsed->lun, 3);
    EXPECT_EQ(parsed->cdbLength, 12);
    EXPECT_EQ(parsed->cdb, cbw.cdb);
}

TEST(BotWrappers, InvalidWrappersAreRefused)
{
    CommandBlockWrapper cbw;
    cbw.cdbLength = 6;
    const auto good = BuildCbw(cbw);
    std::vector<uint8_t> bytes(good.begin(), good.end());
    // Proves the base wrapper parses, so each refusal below comes from its one change.
    EXPECT_TRUE(ParseCbw(bytes));
    auto shorter = bytes;
    shorter.pop_back();
    auto longer = bytes;
    longer.push_back(0);
    auto badSignature = bytes;
    badSignature[3] = 'S';  // "USBS" is the status wrapper's
    for (const auto& wrong : {shorter, longer, badSignature})
        EXPECT_FALSE(ParseCbw(wrong));
}

TEST(BotWrappers, StatusWrapperBytes)
{
    const auto csw = BuildCsw(0x01020304, 512, CswStatus::PhaseError);
    EXPECT_EQ(std::vector<uint8_t>(csw.begin(), csw.end()),
              (std::vector<uint8_t>{0x55, 0x53, 0x42, 0x53, 4, 3, 2, 1, 0x00, 0x02, 0, 0, 2}));
}

} // namespace
} // namespace velmira::usbfront
