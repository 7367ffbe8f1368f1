// The chip-size table over all 256 device codes, as the arrival check and the drive's
// identification read it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "config/flash_check.h"
#include "config/flash_chips.h"
#include "drive/flash_params.h"

namespace velmira {
namespace {

struct Expected {
    int mb;
    const char* text;
    ClearedIdBytes cleared;
};

// Every known device code; every other code is no chip.
std::map<uint8_t, Expected> KnownCodes()
{
    using C = ClearedIdBytes;
    const struct {
        std::initializer_list<uint8_t> codes;
        Expected expected;
    } rows[] = {
        {{0x39, 0x49, 0x59, 0xE6}, {8, " 64Mb", C::ThirdAndFourth}},
        {{0x33, 0x43, 0x53, 0x73}, {16, " 128Mb", C::ThirdAndFourth}},
        {{0x35, 0x45, 0x55, 0x75}, {32, " 256Mb", C::ThirdAndFourth}},
        {{0x36, 0x46, 0x56, 0x76}, {64, " 512Mb", C::ThirdAndFourth}},
        {{0x72, 0x74, 0x78, 0x79}, {128, " 1Gb", C::Third}},
        {{0xA1, 0xB1, 0xC1, 0xF1}, {128, " 1Gb", C::None}},
        {{0x71}, {256, " 2Gb", C::Third}},
        {{0xAA, 0xBA, 0xCA, 0xDA}, {256, " 2Gb", C::None}},
        {{0xAC, 0xBC, 0xCC, 0xDC}, {512, " 4Gb", C::None}},
        {{0x03, 0xA3, 0xB3, 0xC3, 0xD3}, {1024, " 8Gb", C::None}},
        {{0xA5, 0xB5, 0xC5, 0xD5}, {2048, " 16Gb", C::None}},
        {{0xD7}, {4096, " 32Gb", C::None}},
    };
    std::map<uint8_t, Expected> known;
    for (const auto& row : rows)
        for (uint8_t code : row.codes)
            known.emplace(code, row.expected);
    return known;
}

TEST(ChipSizeTable, EveryDeviceCode)
{
    const auto known = KnownCodes();
    ASSERT_EQ(known.size(), 43u);
    constexpr uint8_t kMaker = 0x07;  // RENESAS: a maker byte that is no known device code
    for (int value = 0; value < 256; ++value) {
        const auto code = static_cast<uint8_t>(value);
        SCOPED_TRACE(testing::Message() << "device code 0x" << std::hex << value);
        const auto it = known.find(code);
        const ChipSizeRow* row = FindChipSize(code);

        // The drive's identification: size and the ID bytes it clears.
        std::array<uint8_t, 5> id{kMaker, code, 0x5A, 0x3F, 0x11};
        const uint32_t mb = ChipSizeMB(id);
        // The arrival check on one chip of that code, without a catalogue.
        std::array<uint8_t, 512> table{};
        std::memset(table.data(), 0xFF, 48);
        const std::array<uint8_t, 5> chip{kMaker, code, 0x5A, 0x15, 0x11};
        std::memcpy(&table[1], chip.data(), chip.size());
        const FlashCheck check = CheckFlashTable(table.data(), std::nullopt, 0);

        if (it == known.end()) {
            EXPECT_EQ(row, nullptr);
            EXPECT_EQ(mb, 0u);
            EXPECT_EQ(id, (std::array<uint8_t, 5>{kMaker, code, 0, 0, 0x11}));
            EXPECT_TRUE(check.noFlash);
            EXPECT_FALSE(check.ok);
            continue;
        }
        const Expected& e = it->second;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->megabytes, e.mb);
        EXPECT_EQ(row->text, e.text);
        EXPECT_EQ(row->cleared, e.cleared);
        EXPECT_EQ(mb, static_cast<uint32_t>(e.mb));
        EXPECT_EQ(id[2], e.cleared == ClearedIdBytes::None ? 0x5A : 0x00);
        EXPECT_EQ(id[3], e.cleared == ClearedIdBytes::ThirdAndFourth ? 0x00 : 0x3F);
        EXPECT_EQ(check.totalMB, e.mb);
        EXPECT_TRUE(check.ok);
        // 4th byte 0x15: 2 KB pages, 128 KB blocks.
        EXPECT_EQ(check.summaryName, std::string("RENESAS") + e.text + " LB-SLC");
    }
}

} // namespace
} // namespace velmira
