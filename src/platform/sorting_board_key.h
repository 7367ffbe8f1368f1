#pragma once
// The key of the external sorting board's scrambled pages, shared by the station
// (which unscrambles the board's title and bitmap pages) and the simulator (which
// places scrambled tables in its models). The board writes each 2048-byte page of
// block bn, page pg as
//     s = (K[pg mod 41] + bn + pg) mod 256
//     out[i] = ((in[i] + i) XOR K[i mod 41]) + s          (all mod 256)
// and the station undoes it with in[i] = ((out[i] - s) XOR K[i mod 41]) - i.
// K is the board's 41-byte key text below; a board with another key is not readable.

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

} // namespace velmira
