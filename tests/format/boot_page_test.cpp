// The boot-block pages against tables worked out by hand from the page layouts, for
// two models: the test reads the bytes at their offsets and never calls the
// builder's helpers to know what to expect.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "format/boot_page.h"

namespace velmira {
namespace {

using Expected = std::vector<std::pair<std::size_t, std::vector<uint8_t>>>;

void ExpectBytes(const PageImage& page, const Expected& table, const char* model)
{
    for (const auto& [offset, bytes] : table)
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(page[offset + i], bytes[i]) << model << ": byte " << offset + i;
}

void ExpectSystemSpare(const PageImage& page, uint8_t tag, const char* model)
{
    ExpectBytes(page, {{0x800, {tag, 0x00, 0xF0}}, {0x810, {tag, 0x00, tag}}, {0x820, {tag, 0x00, tag}},
                       {0x830, {tag, 0x00, tag}}},
                model);
}

// Samsung SLC, 2 KB pages, 64 pages per block, two chip enables, controller 0xA4,
// FAT cache on, the option block's defaults for the clock.
BootPageInput SamsungSlcA4()
{
    BootPageInput in;
    in.Flash.IsSamsung = 1;
    in.Flash.SectorsPerPage = 4;
    in.Flash.PagesPerBlock = 64;
    in.Flash.CECount = 2;
    in.Flash.CopyBack = 0xFF;
    in.Flash.SpecialOption2 = 0xD3;  // the option block's default (211)
    in.FirmwareVersion = 0xA4;
    in.Allocation.Fatc = 1;
    in.Allocation.Dirc = 0;
    in.Allocation.FlashTiming = 0;
    in.System.IspBlocks = {4, 1020};
    in.System.IspCopyIndex = 1;
    in.System.IspCopyStride = 2;
    in.Structures.MaxLba = 0x001F3FFF;
    in.Structures.AuxBlock = 5;
    in.Structures.InfoBlock = 7;
    in.Structures.SpareBlock = 9;
    in.Structures.WindowCount = 3;
    in.Structures.LastWindowPairs = 200;
    in.Structures.ClusterOffset = 24;
    in.Pages.UsablePagesPerBlock = 64;
    // ID1 66 (becomes 0x168 with byte 1 0x24), ID2 38, ID4 0xFF, ID5 0, ID6 4, ID3 0xFFFF.
    FeatureOptions o;
    o.SetU16(30, 66);
    o.SetU8(28, 38);
    o.SetU8(38, 0xFF);
    o.SetU8(54, 4);
    o.SetU32(24, 0xFFFF);
    in.Dpll = ResolveDpll(o, 2);
    return in;
}

// Micron MLC, 4 KB pages, 128 pages per block, four chip enables, New-ID, controller
// 0xA6 in page mode 3, directory cache on, the clock's second set for 4 chip enables.
BootPageInput MicronMlcA6()
{
    BootPageInput in;
    in.Flash.IsMicron = 1;
    in.Flash.SectorsPerPage = 8;
    in.Flash.PagesPerBlock = 128;
    in.Flash.CECount = 4;
    in.Flash.AblFlash = 1;
    in.Flash.TwoPlaneParam = 1;
    in.Flash.FlashOptionT1 = 1;
    in.Flash.FlashOptionT3 = 1;
    in.Flash.NoCacheProgram = 1;
    in.Flash.CopyBack = 0xFF;
    in.Flash.SpecialOption2 = 0x5C;
    in.Flash.SpecialOption3 = 0x04;
    in.Flash.NewIdFlash = 1;
    in.FirmwareVersion = 0xA6;
    in.FlashRegisterCheck = 1;
    in.FlashTypeIndex = 2;
    in.HalfPageMode = 3;
    in.Allocation.Fatc = 0;
    in.Allocation.Dirc = 2;
    in.Allocation.FlashTiming = 2;
    in.System.IspBlocks = {0x0105, 0x0F05};
    in.System.IspCopyIndex = 3;
    in.System.IspCopyStride = 4;
    in.Structures.MaxLba = 0x0003FFFF;
    in.Structures.AuxBlock = 0x0102;
    in.Structures.InfoBlock = 0x0204;
    in.Structures.SpareBlock = 0x0306;
    in.Structures.WindowCount = 17;
    in.Structures.LastWindowPairs = 256;
    for (std::size_t i = 0; i < 64; ++i)
        in.Pages.PageList[i] = static_cast<uint8_t>(2 * i + 1);
    in.Pages.UsablePagesPerBlock = 64;
    FeatureOptions o;
    o.SetU32(24, 1);          // ID3: enabled
    o.SetU16(30, 0x0190);     // ID1
    o.SetU8(28, 0x35);        // ID2
    o.SetU8(38, 0xFF);        // ID4: by chip enables
    o.SetU8(39, 3);           // ID5
    o.SetU8(54, 4);           // ID6: second set from 4 chip enables
    o.SetU16(50, 0x01A0);     // ID7
    o.SetU8(53, 9);           // ID11 (ID8, ID10 zero: kept)
    in.Dpll = ResolveDpll(o, 4);
    in.FormatMarked = false;
    in.Actl = 0x12345678;
    return in;
}

TEST(BootPage, SamsungSlcOnA4ByteForByte)
{
    const PageImage page = BuildBootPage(SamsungSlcA4());
    const Expected sector = {
        {0, {0x5A, 0xA5, 0xA5, 0x5A}},
        {4, {0, 0, 0, 0}},
        {8, {0x00, 0x1F, 0x3F, 0xFF}},
        {12, {0x00, 0x05}},
        {14, {0xC7}},  // E3 -> E7 (Samsung) -> F7 -> D7 -> C7 (option bit 5 clear)
        {15, {0xFE}},  // 0xA4, no register check
        {16, {0xFF, 0xFF, 0xFF, 0xFF}},
        {20, {0x00, 0x03, 0x00, 0xC8}},
        {24, {0xFF}},  // below 0xA6
        {25, {0x00}},
        {26, {0xFF, 0xFF, 0xFF, 0xFF}},
        {30, {0x01, 0x00}},
        {32, {0x68, 0x11}},  // 0x168 low; divider of 0x24
        {34, {0x00, 0x07}},
        {36, {0x03, 0xE8}},  // 64 x 16 - 24
        {38, {0x01, 0x01}},
        {40, {0x06, 0x00, 0x00, 0xA4}},
        {44, {0x91}},  // 0x10 (2 CE) | 0x80 (not ABL) | 0x01 (FAT cache)
        {45, {0x24}},
        {46, {0x00, 0x09}},
        {48, {0x01, 0x11}},
        {50, {0xBF}},  // 8B | 04 | 10 | 20
        {51, {0xFF}},
        {52, {0x00, 0x01, 0x00, 0xFF}},  // ISP blocks >> 2
        {56, {0x00, 0x80, 0x0A, 0xA1}},  // the controller's default ACTL
        {60, {0xFF, 0x00, 0xFF, 0xFF}},
    };
    ExpectBytes(page, sector, "Samsung A4");
    for (std::size_t copy = 1; copy < 8; ++copy)
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(page[copy * 64 + i], page[i]) << "copy " << copy << " byte " << i;
    for (std::size_t i = 512; i < 2048; ++i)
        EXPECT_EQ(page[i], 0xFF) << "no page list below 0xA6, byte " << i;
    ExpectSystemSpare(page, 0x80, "Samsung A4");
}

TEST(BootPage, MicronMlcNewIdOnA6ByteForByte)
{
    const PageImage page = BuildBootPage(MicronMlcA6());
    const Expected sector = {
        {8, {0x00, 0x07, 0xFF, 0xFE}},  // twice MaxLba on New-ID flash
        {12, {0x01, 0x02}},
        {14, {0x06}},
        {15, {0x7D}},  // page mode clears bit 1, New-ID bit 7
        {21, {0x11, 0x01, 0x00}},
        {24, {0x30}},  // stride 4: (0x05 & 1) << 5 | 0x10
        {25, {0x03}},
        {30, {0x03}},
        {32, {0xA0, 0x12}},  // ID7 replaces ID1; divider of 0x35
        {34, {0x02, 0x04}},
        {36, {0x00, 0x00}},  // no FAT cache
        {38, {0x03, 0x03}},  // option byte 32 not marked
        {40, {0x07, 0x09, 0x00, 0xA6}},
        {44, {0x38}},  // timing 2 -> 0x18, DPLL 0x20
        {45, {0x35}},
        {46, {0x03, 0x06}},
        {48, {0x01, 0x32}},
        {50, {0xA9}},  // 89, Micron on 0xA4+ sets bit 5
        {51, {0x00}},  // option bit 3: no copy back
        {52, {0x00, 0x82, 0x07, 0x82}},  // ISP blocks >> 1 on 128-page blocks
        {56, {0x12, 0x34, 0x56, 0x78}},
    };
    ExpectBytes(page, sector, "Micron A6");
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(page[512 + i], 2 * i + 1) << "page list entry " << i;
    EXPECT_EQ(page[576], 64) << "usable pages per block";
    EXPECT_EQ(page[577], 0xFF);
    EXPECT_EQ(page[2047], 0xFF);
    ExpectSystemSpare(page, 0x80, "Micron A6");
}

TEST(BootPage, DpllValuesAndDivider)
{
    const DpllSettings micron = MicronMlcA6().Dpll;
    EXPECT_EQ(micron.Value, 0x01A0);
    EXPECT_EQ(micron.Byte1, 0x35) << "ID8 zero keeps ID2";
    EXPECT_EQ(micron.Byte2, 7) << "ID4 0xFF with 4 chip enables, ID10 zero";
    EXPECT_EQ(micron.Byte3, 9);
    EXPECT_TRUE(micron.Enabled);

    FeatureOptions o;
    o.SetU16(30, 0x0100);
    o.SetU8(38, 0xFF);
    o.SetU8(54, 4);
    o.SetU16(50, 0x0200);
    o.SetU32(24, 0x0100);  // low byte zero: off
    const struct {
        uint32_t ce;
        uint16_t value;
        uint8_t byte2;
    } cases[] = {{1, 0x0100, 5}, {2, 0x0100, 6}, {3, 0x0100, 6}, {4, 0x0200, 7}, {8, 0x0200, 7}};
    for (const auto& c : cases) {
        const DpllSettings d = ResolveDpll(o, c.ce);
        EXPECT_EQ(d.Value, c.value) << c.ce << " CE";
        EXPECT_EQ(d.Byte2, c.byte2) << c.ce << " CE";
        EXPECT_FALSE(d.Enabled);
    }
    // a = ((x >> 4) + (x & 15)) / 2 + 1, b = (a >> 1) - 1, ((a - b - 2) & 15) | b << 4.
    EXPECT_EQ(DpllDividerByte(0x24), 0x11);
    EXPECT_EQ(DpllDividerByte(0xFF), 0x77);  // a 16, b 7
    EXPECT_EQ(DpllDividerByte(0x00), 0xF0);  // a 1, b wraps to 0xFF
}

TEST(BootPage, TimingByteByChipEnables)
{
    // FlashTiming 0: 0x10 with 1-2 CE, 0x14 with 3-4, 0x18 above, for types 0 and 1;
    // downgrade types 0x14 up to 4 CE. 0x80 on ABL flash only with the second
    // two-plane parameter.
    const struct {
        int type;
        uint8_t ce;
        uint8_t expected;
    } cases[] = {{0, 1, 0x10}, {0, 2, 0x10}, {1, 3, 0x14}, {0, 4, 0x14}, {0, 5, 0x18},
                 {2, 1, 0x14}, {3, 4, 0x14}, {2, 8, 0x18}};
    for (const auto& c : cases) {
        BootPageInput in;
        in.Flash.AblFlash = 1;
        in.Flash.CECount = c.ce;
        in.FlashTypeIndex = c.type;
        in.Allocation.FlashTiming = 0;
        EXPECT_EQ(BootTimingByte(in), c.expected) << "type " << c.type << ", " << int(c.ce) << " CE";
    }
    BootPageInput in;
    in.Flash.AblFlash = 1;
    in.Flash.TwoPlaneParam2 = 1;
    in.Flash.CECount = 2;
    in.FirmwareVersion = 0xA0;
    in.Allocation.Dirc = 2;
    in.Allocation.FlashTiming = 7;
    EXPECT_EQ(BootTimingByte(in), 0x9E) << "(7 & 3 | 4) << 2, 0x80, Dirc on 0xA0";
}

TEST(BootPage, PageSectorSettingSectorAndStationFilePage)
{
    PageListArray list{};
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<uint8_t>(i ^ 0x5A);
    const PageImage pageSector = BuildPageSector(list);
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(pageSector[i], i ^ 0x5A);
    for (std::size_t i = 64; i < 2048; ++i)
        ASSERT_EQ(pageSector[i], 0xFF) << i;
    ExpectSystemSpare(pageSector, 0x80, "page sector");

    FeatureOptions options;
    for (std::size_t i = 0; i < options.bytes.size(); ++i)
        options.bytes[i] = static_cast<uint8_t>(i + 1);
    SettingSectorImage image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    const PageImage setting = BuildSettingSector(options, image);
    EXPECT_EQ(setting[0], 1);
    EXPECT_EQ(setting[95], 96);
    EXPECT_EQ(setting[96], 0xFF);
    EXPECT_EQ(setting[511], 0xFF);
    EXPECT_EQ(setting[512], 0);
    EXPECT_EQ(setting[513], 7);
    EXPECT_EQ(setting[2047], static_cast<uint8_t>(1535 * 7));
    ExpectSystemSpare(setting, 0x80, "setting sector");

    const std::vector<uint8_t> shortFile = {'[', 'A', ']', '\r', '\n'};
    const PageImage shortPage = BuildStationFilePage(shortFile);
    EXPECT_EQ(shortPage[0], '[');
    EXPECT_EQ(shortPage[4], '\n');
    EXPECT_EQ(shortPage[5], 0xFF);
    EXPECT_EQ(shortPage[2047], 0xFF);
    ExpectSystemSpare(shortPage, 0x80, "station file");
    const std::vector<uint8_t> longFile(3000, 'x');
    const PageImage longPage = BuildStationFilePage(longFile);
    EXPECT_EQ(longPage[2047], 'x');
    EXPECT_EQ(longPage[0x800], 0x80) << "the file's third KB never reaches the spare";
}

} // namespace
} // namespace velmira
