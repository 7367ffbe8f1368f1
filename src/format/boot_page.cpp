/*
 * Builds the boot block's pages in memory and returns them by value, without touching a drive.
 * ResolveDpll has to run before BuildBootPage, whose input carries its result in Dpll. The Boot...
 * helpers and IspField each compute one field from that same input, and BuildBootPage puts the
 * fields at fixed offsets. The four page builders share one frame: they start from an erased
 * image, overwrite the parts they own and finish with FillSpareArea and the boot tag, so untouched
 * data bytes stay 0xFF.
 */
#include "format/boot_page.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace velmira {

namespace {

// Option block offsets of the DPLL values.
constexpr std::size_t kId3 = 24;   // 4 bytes: enable
constexpr std::size_t kId2 = 28;   // byte 1
constexpr std::size_t kId1 = 30;   // 2 bytes: value
constexpr std::size_t kId4 = 38;   // byte 2
constexpr std::size_t kId5 = 39;   // byte 3
constexpr std::size_t kId8 = 48;   // byte 1, many chip enables
constexpr std::size_t kId7 = 50;   // 2 bytes: value, many chip enables
constexpr std::size_t kId10 = 52;  // byte 2, many chip enables
constexpr std::size_t kId11 = 53;  // byte 3, many chip enables
constexpr std::size_t kId6 = 54;   // chip enables from which the second set counts

constexpr std::size_t kBootSectorBytes = 64;
constexpr std::size_t kBootSectorCopies = 8;

bool Bit(uint32_t value, int bit) { return (value >> bit & 1) != 0; }

uint8_t Clear(uint8_t v, int bit) { return static_cast<uint8_t>(v & ~(1u << bit)); }
uint8_t Set(uint8_t v, int bit) { return static_cast<uint8_t>(v | 1u << bit); }

bool IntelOrMicron(const FlashParams& f) { return f.IsIntel != 0 || f.IsMicron != 0; }

// Gives the ISP block number in units of two blocks when a block has 128 pages and of four blocks
// for any other page count. Block 0x10 becomes 8 or 4. The bits shifted out are lost here; byte 24
// of the boot sector carries low bits of the first ISP block.
uint16_t IspField(const BootPageInput& in, std::size_t copy)
{
    const int shift = in.Flash.PagesPerBlock == 128 ? 1 : 2;
    return static_cast<uint16_t>(in.System.IspBlocks[copy] >> shift);
}

} // namespace

DpllSettings ResolveDpll(const FeatureOptions& o, uint32_t ceCount)
{
    DpllSettings d;
    d.Value = o.U16(kId1);
    d.Byte1 = o.U8(kId2);
    d.Byte2 = o.U8(kId4);
    // 0xFF means no choice was stored, so the value follows the number of chip enables: 7 from
    // four on, 6 for two or three, 5 below that. This runs before the second set is looked at, so
    // a non-zero byte there still replaces the default.
    if (d.Byte2 == 0xFF)
        d.Byte2 = ceCount >= 4 ? 7 : ceCount >= 2 ? 6 : 5;
    d.Byte3 = o.U8(kId5);
    const uint32_t fromCe = o.U8(kId6);
    // A threshold of 0 switches the second set off. Otherwise it applies from that many chip
    // enables on, entry by entry: with a threshold of 4 and four chip enables, each non-zero entry
    // replaces the first set's value and a zero entry keeps it.
    if (fromCe != 0 && ceCount >= fromCe) {
        if (o.U16(kId7) != 0)
            d.Value = o.U16(kId7);
        if (o.U8(kId8) != 0)
            d.Byte1 = o.U8(kId8);
        if (o.U8(kId10) != 0)
            d.Byte2 = o.U8(kId10);
        if (o.U8(kId11) != 0)
            d.Byte3 = o.U8(kId11);
    }
    // Tested after both sets are merged, so 0x42 is replaced whichever set it came from, and Byte1
    // is overwritten together with it.
    if (d.Value == 0x42) {
        d.Value = 0x168;
        d.Byte1 = 0x24;
    }
    const uint32_t enable = o.U32(kId3);
    d.Enabled = enable != 0xFFFF && (enable & 0xFF) != 0;
    return d;
}

// Packs two numbers derived from the nibble sum of x into one byte. For 0x24 the sum is 6, so a =
// 6 / 2 + 1 = 4 and b = 4 / 2 - 1 = 1; the low nibble is 4 - 1 - 2 = 1, the high nibble is b, and
// the result is 0x11.
uint8_t DpllDividerByte(uint8_t x)
{
    const auto a = static_cast<uint8_t>(((x >> 4) + (x & 15)) / 2 + 1);
    const auto b = static_cast<uint8_t>((a >> 1) - 1);
    return static_cast<uint8_t>(((a - b - 2) & 15) | b << 4);
}

// Picks a base value from the vendor and page size, then takes bits away. Example: only IsSamsung
// set, 4 sectors per page, SpecialOption2 0xFF, No05E0 and Dirc 0, firmware 0xA6: 0xE7, bit 4 set
// gives 0xF7, bit 5 cleared gives 0xD7, and no later step changes it.
uint8_t BootOptionByte14(const BootPageInput& in)
{
    const FlashParams& f = in.Flash;
    const bool eightSectors = f.SectorsPerPage == 8;
    uint8_t v = 0xE3;
    if (f.IsToshiba != 0 || f.IsSanDisk != 0 || f.IsSamsung != 0 || eightSectors) {
        v = 0xE7;
        if (eightSectors)
            v |= 0x08;
    }
    if ((f.IsHynixSt != 0 || IntelOrMicron(f)) && f.SectorsPerPage < 8) {
        v = Clear(v, 5);
    } else {
        v = Set(v, 4);
        if (!(eightSectors && !IntelOrMicron(f)))
            v = Clear(v, 5);
    }
    // From here on bits are only cleared, so the order of these tests does not matter, but they
    // must stay after the block above, which can set bit 4. A zero SpecialOption2 clears bits 1 to
    // 6.
    if (IntelOrMicron(f) && Bit(f.SpecialOption3, 2))
        v = Clear(v, 7);
    if (Bit(in.Allocation.Dirc, 1))
        v = Clear(v, 0);
    const uint8_t s2 = f.SpecialOption2;
    if (!Bit(s2, 4) || f.No05E0 != 0)
        v = Clear(v, 1);
    if (!Bit(s2, 6))
        v = Clear(v, 2);
    if (!Bit(s2, 7))
        v = Clear(v, 3);
    if (!Bit(s2, 5))
        v = Clear(v, 4);
    if (!Bit(s2, 1))
        v = Clear(v, 5);
    if (!Bit(s2, 0))
        v = Clear(v, 6);
    if (in.FirmwareVersion >= 0xA0 && in.FirmwareVersion <= 0xA5)
        v = Clear(v, 3);
    return v;
}

// Starts with every bit set and clears one per condition. Firmware 0xA6 with FlashRegisterCheck 0,
// half-page mode on and no New-ID flash gives 0xFC.
uint8_t BootOptionByte15(const BootPageInput& in)
{
    uint8_t v = 0xFF;
    if (in.FirmwareVersion >= 0xA4 && in.FlashRegisterCheck == 0)
        v = 0xFE;
    if (in.FirmwareVersion >= 0xA6 && in.HalfPageMode != 0)
        v = Clear(v, 1);
    if (in.Flash.NewIdFlash != 0)
        v = Clear(v, 7);
    return v;
}

uint8_t BootTimingByte(const BootPageInput& in)
{
    const FlashParams& f = in.Flash;
    uint8_t v;
    // A non-zero FlashTiming wins over the chip-enable defaults. Its low two bits go to bits 2 and
    // 3 with bit 4 set: 2 gives (2 | 4) << 2 = 0x18. The flags added below use bits 0, 1, 5 and 7,
    // so they cannot disturb this field.
    if (in.Allocation.FlashTiming != 0)
        v = static_cast<uint8_t>(((in.Allocation.FlashTiming & 3) | 4) << 2);
    else if (in.FlashTypeIndex > 1)
        v = f.CECount > 4 ? 0x18 : 0x14;
    else
        v = f.CECount > 4 ? 0x18 : f.CECount >= 3 ? 0x14 : 0x10;
    if (f.TwoPlaneParam2 != 0 || f.AblFlash == 0)
        v |= 0x80;
    if (in.Allocation.Fatc != 0)
        v |= 0x01;
    if (in.FirmwareVersion == 0xA0 && in.Allocation.Dirc != 0)
        v |= 0x02;
    if (in.Dpll.Enabled)
        v |= 0x20;
    return v;
}

uint8_t BootOptionByte50(const BootPageInput& in)
{
    const FlashParams& f = in.Flash;
    uint8_t v = f.FlashOptionT1 == 0 ? 0x8B : 0x89;
    if (f.FlashOptionT3 == 0)
        v |= 0x04;
    if (!Bit(f.SpecialOption2, 2) && f.NoCacheProgram == 0)
        v |= 0x10;
    if (f.TwoPlaneParam == 0)
        v |= 0x20;
    // Has the last word on bit 5, so it must follow the TwoPlaneParam test: a non-zero
    // TwoPlaneParam2 clears the bit even if it was just set, and Intel or Micron flash from
    // firmware 0xA4 on sets it whatever TwoPlaneParam says.
    if (f.TwoPlaneParam2 != 0)
        v = Clear(v, 5);
    else if (IntelOrMicron(f) && in.FirmwareVersion >= 0xA4)
        v = Set(v, 5);
    return v;
}

uint32_t BootMaxLbaField(const BootPageInput& in)
{
    return in.Flash.NewIdFlash != 0 ? in.Structures.MaxLba * 2 : in.Structures.MaxLba;
}

PageImage BuildBootPage(const BootPageInput& in)
{
    const FlashParams& f = in.Flash;
    const SystemStructures& st = in.Structures;
    const uint8_t fw = in.FirmwareVersion;
    PageImage page = ErasedPageImage();
    uint8_t* b = page.data();

    b[0] = 0x5A;
    b[1] = 0xA5;
    b[2] = 0xA5;
    b[3] = 0x5A;
    PutBe32(b + 4, 0);
    PutBe32(b + 8, BootMaxLbaField(in));
    PutBe16(b + 12, st.AuxBlock);
    b[14] = BootOptionByte14(in);
    b[15] = BootOptionByte15(in);
    PutBe32(b + 16, 0xFFFFFFFF);
    b[20] = 0;
    b[21] = static_cast<uint8_t>(st.WindowCount);
    PutBe16(b + 22, st.LastWindowPairs);
    const auto firstIspLow = static_cast<uint8_t>(in.System.IspBlocks[0]);
    // Before 0xA6 the byte stays erased. From then on it holds the low two bits of the first ISP
    // block for a copy stride of 2, else the low bit beside a fixed 0x10. Block 6 gives 0x20 in
    // the first case and 0x10 in the second.
    if (fw < 0xA6)
        b[24] = 0xFF;
    else if (in.System.IspCopyStride == 2)
        b[24] = static_cast<uint8_t>((firstIspLow & 3) << 4);
    else
        b[24] = static_cast<uint8_t>((firstIspLow & 1) << 5 | 0x10);
    b[25] = static_cast<uint8_t>(in.HalfPageMode);
    PutBe32(b + 26, 0xFFFFFFFF);
    b[30] = static_cast<uint8_t>(f.CECount - 1);
    b[31] = 0;
    // The 16-bit value is split: low byte here, high byte at 48, so 0x168 is stored as 0x68 and
    // 0x01. Byte1 also appears twice, converted by DpllDividerByte at 33 and unchanged at 45.
    b[32] = static_cast<uint8_t>(in.Dpll.Value);
    b[33] = DpllDividerByte(in.Dpll.Byte1);
    PutBe16(b + 34, st.InfoBlock);
    uint32_t fatCache = 0;
    if (in.Allocation.Fatc != 0)
        fatCache = fw <= 0xA1 ? 0x800 : f.PagesPerBlock * 16u - st.ClusterOffset;
    PutBe16(b + 36, fatCache);
    b[38] = in.FormatMarked ? 1 : 3;
    b[39] = b[38];
    b[40] = in.Dpll.Byte2;
    b[41] = in.Dpll.Byte3;
    b[42] = 0;
    b[43] = fw;
    b[44] = BootTimingByte(in);
    b[45] = in.Dpll.Byte1;
    PutBe16(b + 46, st.SpareBlock);
    b[48] = static_cast<uint8_t>(in.Dpll.Value >> 8);
    b[49] = static_cast<uint8_t>(in.System.IspCopyIndex << 4 | (in.System.IspCopyStride == 2 ? 1 : 2));
    b[50] = BootOptionByte50(in);
    const bool noCopyBack = Bit(f.SpecialOption2, 3) || (f.SectorsPerPage == 8 && IntelOrMicron(f));
    b[51] = noCopyBack ? 0 : f.CopyBack;
    PutBe16(b + 52, IspField(in, 0));
    PutBe16(b + 54, IspField(in, 1));
    PutBe32(b + 56, in.Actl);
    b[60] = 0xFF;
    b[61] = 0;
    PutBe16(b + 62, 0xFFFF);
    // Repeats the sector seven times to fill bytes 0 to 511. Any change to the first 64 bytes has
    // to come before this loop, or the copies would differ from the first.
    for (std::size_t copy = 1; copy < kBootSectorCopies; ++copy)
        std::copy_n(b, kBootSectorBytes, b + copy * kBootSectorBytes);

    // Only these two firmware versions get the page list inside the boot page, directly behind the
    // eight copies.
    if (fw == 0xA6 || fw == 0xA7) {
        std::copy_n(in.Pages.PageList.begin(), 64, b + 512);
        b[576] = static_cast<uint8_t>(in.Pages.UsablePagesPerBlock);
    }
    FillSpareArea(page, kSpareTagBoot, kSpareTagBoot);
    return page;
}

PageImage BuildPageSector(const PageListArray& pageList)
{
    PageImage page = ErasedPageImage();
    std::copy_n(pageList.begin(), 64, page.begin());
    FillSpareArea(page, kSpareTagBoot, kSpareTagBoot);
    return page;
}

PageImage BuildSettingSector(const FeatureOptions& options, const SettingSectorImage& image)
{
    PageImage page = ErasedPageImage();
    std::copy(options.bytes.begin(), options.bytes.end(), page.begin());
    std::copy(image.begin(), image.end(), page.begin() + 512);
    FillSpareArea(page, kSpareTagBoot, kSpareTagBoot);
    return page;
}

PageImage BuildStationFilePage(std::span<const uint8_t> stationFile)
{
    PageImage page = ErasedPageImage();
    // Taking the smaller size bounds the copy by both the file and the data area; an empty file
    // leaves the page erased.
    std::copy_n(stationFile.begin(), std::min(stationFile.size(), kPageDataBytes), page.begin());
    FillSpareArea(page, kSpareTagBoot, kSpareTagBoot);
    return page;
}

} // namespace velmira
