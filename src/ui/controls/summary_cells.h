#pragma once
// Which cells of the summary list a colour change reaches: a row is "given" when it is a
// row of the list, a column when it is one of its columns. Row and column given: that
// cell; only the row: the whole row; only the column: that column of every row;
// neither: every cell.

namespace velmira {

struct CellSpan {
    int firstRow = 0, endRow = 0;        // rows firstRow .. endRow - 1
    int firstColumn = 0, endColumn = 0;  // columns firstColumn .. endColumn - 1
    bool Contains(int row, int column) const {
        return row >= firstRow && row < endRow && column >= firstColumn && column < endColumn;
    }
};

CellSpan GivenCells(int row, int column, int rowCount, int columnCount);

} // namespace velmira
