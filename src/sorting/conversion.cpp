#include "sorting/conversion.h"

#include "sorting/sorting_unavailable.h"

namespace velmira {

int ConvertToGoodBlockMap(SortingRun& run, uint32_t, std::span<const uint8_t>, const PageListArray&)
{
    return FailSortingStepUnavailable(run.Drive, "Sorting conversion");
}

int ConvertSelectedPages(SortingRun& run, uint32_t, std::span<const uint8_t>, uint32_t, const PageListArray&)
{
    return FailSortingStepUnavailable(run.Drive, "Sorting conversion");
}

} // namespace velmira
