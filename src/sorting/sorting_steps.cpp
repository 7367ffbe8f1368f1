#include "sorting/sorting_steps.h"

#include "drive/unavailable_step.h"
#include "sorting/conversion.h"
#include "sorting/old_defect_table.h"
#include "sorting/page_mode.h"

namespace velmira {

int SortingSteps::SearchOldDefectTable(SortingRun& run)
{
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

// Half-page re-sorting is not in this build: the engine keeps its first result, and
// these are never reached through it.

bool SortingSteps::HalfPageResortingAvailable() const { return false; }

uint32_t SortingSteps::AutoHpSorting(SortingRun& run, uint32_t)
{
    FailUnavailableStep(run.Drive, "Half-page re-sorting");
    return run.Sorting.HalfPageMode;
}

uint32_t SortingSteps::AutoHpReSorting(SortingRun& run, uint32_t)
{
    FailUnavailableStep(run.Drive, "Half-page re-sorting");
    return run.Sorting.HalfPageMode;
}

int SortingSteps::AutoHpReSorting2(SortingRun& run, bool, uint32_t, uint32_t&)
{
    return FailUnavailableStep(run.Drive, "Half-page re-sorting");
}

SortingSteps& BuiltInSortingSteps()
{
    static SortingSteps steps;
    return steps;
}

} // namespace velmira
