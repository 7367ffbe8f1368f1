#pragma once
// The key of the external sorting board's scrambled pages, shared by the station
// (which unscrambles the board's title and bitmap pages) and the simulator (which
// places scrambled tables in its models). The board writes each 2048-byte page of
// block bn, page pg as
//     s = (K[pg mod 41] + bn + pg) mod 256
//     out[i] = ((in[i] + i) XOR K[i mod 41]) + s          (all mod 256)
// and the station undoes it with in[i] = ((out[i] - s) XOR K[i mod 41]) - i.
// K is the board's 41-byte key text below; a board with another key is not readable.
//
// The board's table in the blocks of one chip enable (block numbers bn inside it):
// a title page at page P - 3 (or P - 2) of the table block, P = pages per block, with
// the board's name in three words at bytes 1, 7 and 13, the title text from byte 1 up
// to its first ')', "MP Result:" at 128, the board's result at 138 and its DIP setting
// at 148; the bitmap page (SortingBoardBitmapPage) with one bit per block of the chip
// enable, least significant first, set = good.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmira {

inline constexpr std::string_view kSortingBoardKeyText = "Velmira-SortBoard/K41:7E3A-92C5-D0F1-B846";
inline constexpr std::size_t kSortingBoardKeyBytes = 41;
static_assert(kSortingBoardKeyText.size() == kSortingBoardKeyBytes);

inline uint8_t SortingBoardKey(std::size_t i)
{
    return static_cast<uint8_t>(kSortingBoardKeyText[i % kSortingBoardKeyBytes]);
}

// s of the page: (K[pg mod 41] + bn + pg) mod 256.
inline uint8_t SortingBoardPageSalt(uint32_t block, uint32_t page)
{
    return static_cast<uint8_t>(SortingBoardKey(page) + block + page);
}

// Undoes the board's scrambling of a page of block `block`, page `page`, in place.
inline void UnscrambleSortingBoardPage(std::span<uint8_t> bytes, uint32_t block, uint32_t page)
{
    const uint8_t s = SortingBoardPageSalt(block, page);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint8_t>(static_cast<uint8_t>(bytes[i] - s) ^ SortingBoardKey(i)) -
                                        static_cast<uint8_t>(i));
}

// Scrambles a page as the board writes it (the simulator's side), in place.
inline void ScrambleSortingBoardPage(std::span<uint8_t> bytes, uint32_t block, uint32_t page)
{
    const uint8_t s = SortingBoardPageSalt(block, page);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(
            static_cast<uint8_t>(static_cast<uint8_t>(bytes[i] + static_cast<uint8_t>(i)) ^ SortingBoardKey(i)) + s);
}

// The board's name as its title page carries it: three words at bytes 1, 7 and 13.
inline constexpr std::array<std::string_view, 3> kSortingBoardNameWords = {"Quenw", "ick-S", "orter1"};
inline constexpr std::array<std::size_t, 3> kSortingBoardNameOffsets = {1, 7, 13};
inline constexpr std::string_view kSortingBoardResultMark = "MP Result:";
inline constexpr std::size_t kSortingBoardResultMarkOffset = 128;
inline constexpr std::size_t kSortingBoardResultOffset = 138;
inline constexpr std::size_t kSortingBoardDipOffset = 148;
inline constexpr std::size_t kSortingBoardPageBytes = 2048;

// The page of the good-block bitmap for the board's DIP setting.
inline uint32_t SortingBoardBitmapPage(uint32_t pagesPerBlock, uint8_t dip)
{
    const bool low = (dip >= 0x0C && dip <= 0x0F) || (dip >= 0x6C && dip <= 0x6F) || (dip >= 0x70 && dip <= 0x7B);
    return pagesPerBlock - (low ? 5 : 4);
}

// A title page as the board writes it (before any scrambling): " Quenw ick-S orter1
// (<version>)", the result mark, result and DIP.
inline std::array<uint8_t, kSortingBoardPageBytes> SortingBoardTitlePage(uint8_t result, uint8_t dip,
                                                                        std::string_view version = "V1.0")
{
    std::array<uint8_t, kSortingBoardPageBytes> page{};
    page.fill(' ');
    for (std::size_t w = 0; w < kSortingBoardNameWords.size(); ++w)
        for (std::size_t i = 0; i < kSortingBoardNameWords[w].size(); ++i)
            page[kSortingBoardNameOffsets[w] + i] = static_cast<uint8_t>(kSortingBoardNameWords[w][i]);
    std::size_t at = 20;
    page[at++] = '(';
    for (char c : version.substr(0, 100))
        page[at++] = static_cast<uint8_t>(c);
    page[at++] = ')';
    for (std::size_t i = 0; i < kSortingBoardResultMark.size(); ++i)
        page[kSortingBoardResultMarkOffset + i] = static_cast<uint8_t>(kSortingBoardResultMark[i]);
    page[kSortingBoardResultOffset] = result;
    page[kSortingBoardDipOffset] = dip;
    return page;
}

} // namespace velmira
