#include "sorting/old_defect_table.h"

#include "sorting/sorting_unavailable.h"

namespace velmira {

int SearchOldDefectTable(CDrive& drive, SortingState&, SystemBlocks&, const SortingSettings&, std::span<uint8_t>)
{
    return FailSortingStepUnavailable(drive, "Old sorting table search");
}

void ShowLastSortingParameters(CDrive& drive) { FailSortingStepUnavailable(drive, "Sorting table display"); }

} // namespace velmira
