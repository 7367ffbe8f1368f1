#pragma once
// What the sorting engine calls of the other sorting concerns: the search for the
// sorting table of an earlier run, the page-mode choice and the conversions of the
// error map into the good-block map (which also store the table and the statistics),
// and the half-page re-sorts. Each works on the run's records (map, page list, page
// mode in run.Sorting). The built-in forms call this build's functions; tests replace
// single steps by deriving.

#include <cstdint>

#include "sorting/sorting_run.h"

namespace velmira {

class SortingSteps {
public:
    virtual ~SortingSteps() = default;

    // ---- Tables and page modes ----
    // The sorting table of an earlier run: loads it into run.Sorting.PageErrorMap and
    // clears SortingTestsRun when its settings satisfy the current ones. 1 = searched.
    virtual int SearchOldDefectTable(SortingRun& run);
    // The page mode for `pageMode` (SortingPageMode coding) over the map; rebuilds
    // TestPageList and returns the HalfPageMode code.
    virtual uint32_t AutoSelectPageMode(SortingRun& run, int pageMode, uint32_t blocks, bool allowFine);
    // Judges every block on the usable pages of TestPageList: GoodBlockMap, the
    // good-block count, the best blocks, the sorting table and the statistics.
    virtual void ConvertToGoodBlockMap(SortingRun& run, uint32_t blocks);
    // The same for the page-by-page method, the page mode from `count`.
    virtual void ConvertSelectedPages(SortingRun& run, uint32_t blocks, uint32_t count);

    // ---- Half-page re-sorting ----
    // Whether this build re-sorts in half pages; without it the engine keeps its
    // first result and the page-by-page method cannot run.
    virtual bool HalfPageResortingAvailable() const;
    // New tests in a form that favours half pages; return the HalfPageMode code.
    virtual uint32_t AutoHpSorting(SortingRun& run, uint32_t blocks);
    virtual uint32_t AutoHpReSorting(SortingRun& run, uint32_t blocks);
    // Page-by-page selection and tests on the pages found; 1 when it ran the tests,
    // with `count` the pages of the new TestPageList.
    virtual int AutoHpReSorting2(SortingRun& run, bool reSort, uint32_t blocks, uint32_t& count);
};

// The built-in steps, shared read-only (the class has no state).
SortingSteps& BuiltInSortingSteps();

} // namespace velmira
