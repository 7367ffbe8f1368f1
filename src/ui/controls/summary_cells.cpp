/*
 * Starts from the whole list and narrows each axis whose index is in range; row 2 with column -1
 * gives all of row 2.
 */
#include "ui/controls/summary_cells.h"

namespace velmira {

CellSpan GivenCells(int row, int column, int rowCount, int columnCount) {
    CellSpan span{0, rowCount, 0, columnCount};
    if (row >= 0 && row < rowCount) {
        span.firstRow = row;
        span.endRow = row + 1;
    }
    if (column >= 0 && column < columnCount) {
        span.firstColumn = column;
        span.endColumn = column + 1;
    }
    return span;
}

} // namespace velmira
