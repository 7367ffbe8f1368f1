#pragma once
// Finding the sorting table of the last production on the flash (sorting_table.h).

#include <span>

#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_run.h"
#include "sorting/sorting_settings.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Walks every block of every chip enable for table pages: fills system.TableBlocks and
// sorting.OldTable. With a page error map it also loads the table into it (the good-
// block count goes down for every block it shows bad), compares the old parameters
// with the settings (timing no slower, method and patterns no lighter: the tests are
// skipped, SortingTestsRun = 0), looks for a sorting-board table from "Downgrade Sorted
// Flash" on, and logs "Great !!! No need to re-sort" when nothing needs testing. An
// empty map: the table blocks and parameters only ("Last MP setting"). 1 = searched
// (found or not); 0 on a read error, a page out of sequence or a stop.
int SearchOldDefectTable(CDrive& drive, SortingState& sorting, SystemBlocks& system, const SortingSettings& settings,
                         std::span<uint8_t> map);
inline int SearchOldDefectTable(SortingRun& run, std::span<uint8_t> map)
{
    return SearchOldDefectTable(run.Drive, run.Sorting, run.System, run.Settings, map);
}

// The parameters of the first sorting table on the flash, for the slot information
// (log only; pages 0 and 1 of every block are read).
void ShowLastSortingParameters(CDrive& drive);

} // namespace velmira
