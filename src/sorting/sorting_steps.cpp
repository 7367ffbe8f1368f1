/*
 * Forwards the sorting steps to the free functions of the same names, adding the records they work
 * on from run.Sorting, above all the page error map, so a caller passes just the run and a derived
 * class can replace one step alone.
 */
#include "sorting/sorting_steps.h"

#include "sorting/conversion.h"
#include "sorting/half_page_sorting.h"
#include "sorting/old_defect_table.h"
#include "sorting/page_mode.h"

namespace velmira {

int SortingSteps::SearchOldDefectTable(SortingRun& run)
{
    // The velmira:: qualifier is required here and below: inside the class the plain name finds
    // the member, which hides the free function and takes other arguments.
    return velmira::SearchOldDefectTable(run, run.Sorting.PageErrorMap);
}

uint32_t SortingSteps::AutoSelectPageMode(SortingRun& run, int pageMode, uint32_t blocks, bool allowFine)
{
    return velmira::AutoSelectPageMode(run, pageMode, blocks, run.Sorting.PageErrorMap, allowFine);
}

void SortingSteps::ConvertToGoodBlockMap(SortingRun& run, uint32_t blocks)
{
    velmira::ConvertToGoodBlockMap(run, blocks, run.Sorting.PageErrorMap, run.Sorting.TestPageList);
}

void SortingSteps::ConvertSelectedPages(SortingRun& run, uint32_t blocks, uint32_t count)
{
    velmira::ConvertSelectedPages(run, blocks, run.Sorting.PageErrorMap, count, run.Sorting.TestPageList);
}

bool SortingSteps::HalfPageResortingAvailable() const { return true; }

uint32_t SortingSteps::AutoHpSorting(SortingRun& run, uint32_t blocks)
{
    return velmira::AutoHpSorting(run, blocks, run.Sorting.PageErrorMap);
}

uint32_t SortingSteps::AutoHpReSorting(SortingRun& run, uint32_t blocks)
{
    return velmira::AutoHpReSorting(run, blocks, run.Sorting.PageErrorMap);
}

int SortingSteps::AutoHpReSorting2(SortingRun& run, bool reSort, uint32_t blocks, uint32_t& count)
{
    return velmira::AutoHpReSorting2(run, reSort, blocks, run.Sorting.PageErrorMap, count);
}

SortingSteps& BuiltInSortingSteps()
{
    // Created on the first call, once even when several threads arrive together, and then shared
    // by the callers.
    static SortingSteps steps;
    return steps;
}

} // namespace velmira
