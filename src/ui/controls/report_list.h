#pragma once
// The form both slot lists share: a report list without headers, scroll bars, grid,
// sorting or editing, lines of a fixed height, one whole line selected at a time, the
// last column filling the width.

class QTableView;

namespace velmira {

void MakeFixedReportList(QTableView& view);

} // namespace velmira
