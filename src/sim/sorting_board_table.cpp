// The external sorting board's table as the board leaves it on a chip enable: the
// station only reads it, so the simulator writes it when a disk is made.

#include <array>
#include <vector>

#include "platform/sorting_board_key.h"
#include "sim/nand_array.h"

namespace velmira::sim {

void PlaceSortingBoardTable(NandArray& nand, const SortingBoardModel& board)
{
    if (board.table == BoardTable::None)
        return;
    const NandGeometry& g = nand.Geometry();
    const uint32_t blocks = g.blocksPerCe;
    const uint32_t tableBlock = blocks - 1;  // a block number inside chip enable 0
    const uint32_t titlePage = g.pagesPerBlock - 3;
    const uint32_t bitmapPage = SortingBoardBitmapPage(g.pagesPerBlock, board.dip);

    std::array<uint8_t, kSortingBoardPageBytes> title = SortingBoardTitlePage(board.result, board.dip);
    std::array<uint8_t, kSortingBoardPageBytes> bitmap{};
    for (uint32_t b = 0; b < blocks && b / 8 < bitmap.size(); ++b)
        if (!nand.IsFactoryBad(b))
            bitmap[b / 8] = static_cast<uint8_t>(bitmap[b / 8] | 1u << (b % 8));
    if (board.table == BoardTable::Scrambled) {
        ScrambleSortingBoardPage(title, tableBlock, titlePage);
        ScrambleSortingBoardPage(bitmap, tableBlock, bitmapPage);
    }
    // 2048 data bytes (four sectors) of each page, the rest of a larger page erased.
    nand.Erase(tableBlock);
    nand.Program(tableBlock, titlePage, 0, 4, title.data(), nullptr);
    nand.Program(tableBlock, bitmapPage, 0, 4, bitmap.data(), nullptr);
}

} // namespace velmira::sim
