#include "sorting/sorting_steps.h"

#include "drive/unavailable_step.h"

namespace velmira {

// The table and page-mode functions come with their own sources; until they are in
// this build each step fails the run with kResultNotAvailable.

int SortingSteps::SearchOldDefectTable(SortingRun& run)
{
    return FailUnavailableStep(run.Drive, "Old sorting table search");
}

uint32_t SortingSteps::AutoSelectPageMode(SortingRun& run, int, uint32_t, bool)
{
    FailUnavailableStep(run.Drive, "Page mode selection");
    return run.Sorting.HalfPageMode;
}

void SortingSteps::ConvertToGoodBlockMap(SortingRun& run, uint32_t)
{
    FailUnavailableStep(run.Drive, "Sorting conversion");
}

void SortingSteps::ConvertSelectedPages(SortingRun& run, uint32_t, uint32_t)
{
    FailUnavailableStep(run.Drive, "Sorting conversion");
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
