/*
 * Checks system pages read from flash and decodes them into plain values. Each decoder tests the
 * marks that identify its page before it trusts any field, and refuses with an empty optional and
 * a reason. The steps build on each other: the boot page yields a window count, the information
 * page lists that many window blocks, and a window page is checked against its own block number
 * and expected pair count. Numbers in the data area are big-endian, while the spare tags hold the
 * low byte first.
 */
#include "sim/flash_structures.h"

#include <cstring>

#include "platform/log_format.h"

namespace velmira::sim {

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// No argument carries T, so each caller names its own result type. The reason is dropped when why
// is null.
template <typename T>
std::optional<T> Refuse(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return std::nullopt;
}

bool IsA6Family(uint8_t firmware) { return firmware == 0xA6 || firmware == 0xA7; }

} // namespace

// The first spare area holds the tag, low byte first, and then F0. The other three each repeat
// field with the XOR of its bytes as a check: 0x1234 is stored as 34 12 26. One differing area is
// enough to fail.
bool HasSpareTag(const SystemPage& page, uint16_t tag, uint16_t field)
{
    const uint8_t* s = page.spare.data();
    if (s[0] != (tag & 0xFF) || s[1] != tag >> 8 || s[2] != 0xF0)
        return false;
    const uint8_t lo = field & 0xFF, hi = static_cast<uint8_t>(field >> 8);
    for (int area = 1; area < 4; ++area) {
        const uint8_t* a = s + 16 * area;
        if (a[0] != lo || a[1] != hi || a[2] != (hi ^ lo))
            return false;
    }
    return true;
}

// The mark includes the block's own number, so a window page found in another block does not pass.
// For block 0x0123 the second area begins 10 23 33 and the third 10 01 11, the last byte being the
// XOR of the two before it.
bool HasWindowMark(const SystemPage& page, uint16_t block)
{
    const uint8_t* s = page.spare.data();
    const uint8_t lo = block & 0xFF, hi = static_cast<uint8_t>(block >> 8);
    const uint8_t expected[4][3] = {{0x10, 0x00, 0xF0},
                                    {0x10, lo, static_cast<uint8_t>(lo ^ 0x10)},
                                    {0x10, hi, static_cast<uint8_t>(hi ^ 0x10)},
                                    {0x10, 0x00, 0x10}};
    for (int area = 0; area < 4; ++area)
        if (std::memcmp(s + 16 * area, expected[area], 3) != 0)
            return false;
    return true;
}

bool HasDataBlockTag(const SystemPage& page, uint8_t pair)
{
    return page.spare[0] == 0xF0 && page.spare[1] == pair && page.spare[2] == 0xF0;
}

bool HasBootSignature(const SystemPage& page) { return std::memcmp(page.data.data(), kBootSignature, 4) == 0; }

std::optional<BootPage> DecodeBootPage(const SystemPage& page, uint8_t firmware, std::string* why)
{
    const uint8_t* d = page.data.data();
    if (!HasBootSignature(page))
        return Refuse<BootPage>(why, "the boot page lacks its signature");
    // The first 512 bytes are eight copies of one 64-byte record. All must agree, after which the
    // low fields are read from the first.
    for (int copy = 1; copy < 8; ++copy)
        if (std::memcmp(d, d + 64 * copy, 64) != 0)
            return Refuse<BootPage>(why, StrPrintf("boot sector copy %d differs from the first", copy));
    if (!HasSpareTag(page, kBootTag, kBootTag))
        return Refuse<BootPage>(why, "the boot page lacks its spare tag");
    // Fields are decoded before their values are checked, so that the refusals below can quote
    // them.
    BootPage b;
    b.maxLba = Be32(d + 8);
    b.auxBlock = Be16(d + 12);
    b.windowCount = d[21];
    b.lastWindowPairs = Be16(d + 22);
    b.halfPageMode = d[25];
    // The page stores the count less one: 0 stands for one chip enable and 3 for four.
    b.ceCount = static_cast<uint8_t>(d[30] + 1);
    b.infoBlock = Be16(d + 34);
    b.firmware = d[43];
    b.spareBlock = Be16(d + 46);
    b.ispCopyIndex = d[49] >> 4;
    // The high half of byte 49 is the index and the low half selects the stride: 0x31 gives index
    // 3 and stride 2, 0x32 gives index 3 and stride 4. Other low halves also get 4 here but are
    // refused below.
    b.ispCopyStride = (d[49] & 0x0F) == 1 ? 2 : 4;
    b.ispFields = {Be16(d + 52), Be16(d + 54)};
    if (b.firmware != firmware)
        return Refuse<BootPage>(why, StrPrintf("the boot page is for controller 0x%02X, not 0x%02X", b.firmware,
                                               firmware));
    // A window page has 512 entries, two per pair, hence the limit of 256 pairs.
    if (b.windowCount == 0 || b.lastWindowPairs == 0 || b.lastWindowPairs > 256)
        return Refuse<BootPage>(why, StrPrintf("the boot page names %u windows with %u pairs in the last",
                                               b.windowCount, b.lastWindowPairs));
    if ((d[49] & 0x0F) != 1 && (d[49] & 0x0F) != 2)
        return Refuse<BootPage>(why, StrPrintf("the firmware placement byte 0x%02X names no stride", d[49]));
    // Only these two controllers have the page list read, from bytes 512 to 575, with the usable
    // page count right behind it at 576.
    if (IsA6Family(firmware)) {
        b.pageList.assign(d + 512, d + 576);
        b.usablePages = d[576];
        if (b.usablePages == 0)
            return Refuse<BootPage>(why, "the boot page names no usable page per block");
    }
    return b;
}

// The page sector carries the same spare tag as the boot page, so the tag does not tell them
// apart. Only the first 64 data bytes are returned.
std::optional<std::vector<uint8_t>> DecodePageSector(const SystemPage& page, std::string* why)
{
    if (!HasSpareTag(page, kBootTag, kBootTag))
        return Refuse<std::vector<uint8_t>>(why, "the page sector lacks its spare tag");
    return std::vector<uint8_t>(page.data.begin(), page.data.begin() + 64);
}

std::optional<std::vector<uint16_t>> DecodeInfoPage(const SystemPage& page, uint32_t windowCount, std::string* why)
{
    if (!HasSpareTag(page, kInfoTag, kInfoTag))
        return Refuse<std::vector<uint16_t>>(why, "the information page lacks its spare tag");
    std::vector<uint16_t> windows;
    for (uint32_t i = 0; i < windowCount; ++i) {
        const uint16_t block = Be16(page.data.data() + 2 * i);
        // One missing window refuses the whole page, so a returned list has exactly windowCount
        // entries and its index is the window number.
        if (block == kNoBlock16)
            return Refuse<std::vector<uint16_t>>(why, StrPrintf("the information page names no block for window %u", i));
        windows.push_back(block);
    }
    return windows;
}

std::optional<std::vector<uint16_t>> DecodeWindowPage(const SystemPage& page, uint16_t block, uint32_t pairs,
                                                      std::string* why)
{
    if (!HasWindowMark(page, block))
        return Refuse<std::vector<uint16_t>>(why, StrPrintf("window block %04X lacks its spare mark", block));
    std::vector<uint16_t> blocks;
    // The entries must fill exactly 2 x pairs places: for 200 pairs, 0 to 399 hold blocks and 400
    // to 511 are empty. A gap at entry 301 is reported as 150 pairs, the whole pairs before it.
    for (uint32_t i = 0; i < 512; ++i) {
        const uint16_t entry = Be16(page.data.data() + 2 * i);
        if (i < 2 * pairs && entry == kNoBlock16)
            return Refuse<std::vector<uint16_t>>(
                why, StrPrintf("window block %04X has %u pairs, not %u", block, i / 2, pairs));
        if (i >= 2 * pairs && entry != kNoBlock16)
            return Refuse<std::vector<uint16_t>>(
                why, StrPrintf("window block %04X lists more than %u pairs", block, pairs));
        if (i < 2 * pairs)
            blocks.push_back(entry);
    }
    return blocks;
}

} // namespace velmira::sim
