#pragma once
// The table an external sorting board leaves on pre-sorted flash: a title page and a
// bitmap of the good blocks of a chip enable, near the end of one block, plain or
// scrambled with the board's key (platform/sorting_board_key.h).

#include <cstdint>
#include <span>

#include "drive/drive.h"

namespace velmira {

// Searches each chip enable's blocks from the top for the board's table (the board
// numbers blocks inside the chip enable; the scrambling uses that number); marks every
// page of each block the bitmap calls bad, and of the table block itself, with 255 in
// the page error map. 1 when a table was found; 0 when none or after a stop.
int CheckSortingBoardTable(CDrive& drive, std::span<uint8_t> map);

} // namespace velmira
