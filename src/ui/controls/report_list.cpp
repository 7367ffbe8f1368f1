/*
 * Applies the header, scroll bar, editing and selection settings that turn a table view into a
 * plain report list; CListCtrlEx and CSummaryListCtrl call it from their constructors.
 */
#include "ui/controls/report_list.h"

#include <QHeaderView>
#include <QTableView>

namespace velmira {

void MakeFixedReportList(QTableView& view) {
    view.horizontalHeader()->hide();
    view.horizontalHeader()->setStretchLastSection(true);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowers the header's limit so that line heights below the style's usual minimum are possible.
    view.verticalHeader()->setMinimumSectionSize(1);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setSortingEnabled(false);
    view.setShowGrid(false);
    view.setWordWrap(false);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
}

} // namespace velmira
