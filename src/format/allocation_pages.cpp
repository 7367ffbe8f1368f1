/*
 * Lays out whole page images in memory, data first and spare bytes from 0x800, and leaves writing
 * them to the caller. Each builder starts from an erased image, so untouched bytes stay 0xFF.
 * Lists longer than their area are cut off without an error.
 */
#include "format/allocation_pages.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace velmira {

namespace {

constexpr std::size_t kWindowInfoOffset = 1536;
constexpr std::size_t kSpareHeaderBytes = 64;
constexpr std::size_t kSpareListOffset = 512;
constexpr std::size_t kMaxListedSpares = 256;
constexpr std::size_t kDircListOffset = 512;
constexpr std::size_t kMaxListedWindows = 256;
constexpr uint8_t kWindowTag = 0x10;

} // namespace

WindowInfo BuildWindowInfo(std::array<uint16_t, 4> pairs, uint16_t reservedBlock, uint16_t dircBlock)
{
    WindowInfo info;
    info.fill(0xFF);
    // The four numbers fill bytes 450 to 457, high byte first: 0x0123 is stored as 01 23.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        PutBe16(&info[450 + 2 * i], pairs[i]);
    info[462] = 0;
    info[465] = 0;
    info[466] = 0;
    PutBe16(&info[467], reservedBlock);
    info[476] = 0;
    info[477] = 0;
    PutBe16(&info[478], dircBlock);
    info[496] = 0;
    return info;
}

PageImage BuildWindowPage(const WindowTable& table, const WindowInfo& info, uint16_t windowBlock)
{
    PageImage page = ErasedPageImage();
    for (std::size_t i = 0; i < table.size(); ++i)
        PutBe16(&page[2 * i], table[i]);
    std::copy(info.begin(), info.end(), page.begin() + kWindowInfoOffset);
    // The window block's number is split over two spare groups, each half followed by its XOR with
    // the tag. Block 0x0234 gives 0x34, 0x24 and 0x02, 0x12.
    const auto low = static_cast<uint8_t>(windowBlock);
    const auto high = static_cast<uint8_t>(windowBlock >> 8);
    page[0x800] = kWindowTag;
    page[0x801] = 0;
    page[0x802] = 0xF0;
    page[0x810] = kWindowTag;
    page[0x811] = low;
    page[0x812] = static_cast<uint8_t>(low ^ kWindowTag);
    page[0x820] = kWindowTag;
    page[0x821] = high;
    page[0x822] = static_cast<uint8_t>(high ^ kWindowTag);
    page[0x830] = kWindowTag;
    page[0x831] = 0;
    page[0x832] = kWindowTag;
    return page;
}

PageImage BuildInfoPage(std::span<const uint16_t> windowBlocks, std::span<const uint16_t, 16> dircBlocks)
{
    PageImage page = ErasedPageImage();
    // 256 entries of two bytes end exactly at byte 512, where the directory-cache list begins;
    // more would run into it.
    const std::size_t windows = std::min(windowBlocks.size(), kMaxListedWindows);
    for (std::size_t i = 0; i < windows; ++i)
        PutBe16(&page[2 * i], windowBlocks[i]);
    for (std::size_t i = 0; i < dircBlocks.size(); ++i)
        PutBe16(&page[kDircListOffset + 2 * i], dircBlocks[i]);
    FillSpareArea(page, kSpareTagInfo, kSpareTagInfo);
    return page;
}

PageImage BuildSparePage(std::span<const uint16_t> spareBlocks, std::span<const uint16_t, 17> fatBlocks,
                         uint16_t fatTableBlock)
{
    PageImage page = ErasedPageImage();
    // Only the data bytes become zero; the spare area stays 0xFF until it is tagged below.
    std::fill_n(page.begin(), kPageDataBytes, 0);
    const std::size_t spares = std::min(spareBlocks.size(), kMaxListedSpares);
    std::array<uint8_t, kSpareHeaderBytes> header{};
    // The count is the capped one, so it agrees with the list that follows.
    PutBe16(&header[2], static_cast<uint32_t>(spares));
    // The 17 entries occupy bytes 12 to 45, directly before the FAT table's block at 46.
    for (std::size_t i = 0; i < fatBlocks.size(); ++i)
        PutBe16(&header[12 + 2 * i], fatBlocks[i]);
    PutBe16(&header[46], fatTableBlock);
    for (std::size_t copy = 0; copy < kSpareListOffset / kSpareHeaderBytes; ++copy)
        std::copy(header.begin(), header.end(), page.begin() + copy * kSpareHeaderBytes);
    for (std::size_t i = 0; i < spares; ++i)
        PutBe16(&page[kSpareListOffset + 2 * i], spareBlocks[i]);
    FillSpareArea(page, kSpareTagSpareBlock, kSpareTagSpareBlock);
    return page;
}

PageImage BuildTagPage(uint16_t tag)
{
    PageImage page = ErasedPageImage();
    FillSpareArea(page, tag, tag);
    return page;
}

PageImage BuildDataBlockTagPage(uint32_t pair)
{
    PageImage page = BuildTagPage(DataBlockTag(pair));
    // Must follow BuildTagPage, whose spare fill would overwrite it. Pair 0x123 carries tag
    // 0x23F0, as only its low eight bits are kept.
    page[0x832] = 0;
    return page;
}

} // namespace velmira
