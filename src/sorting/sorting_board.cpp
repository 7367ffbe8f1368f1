#include "sorting/sorting_board.h"

#include "sorting/sorting_unavailable.h"

namespace velmira {

int CheckSortingBoardTable(CDrive& drive, std::span<uint8_t>)
{
    return FailSortingStepUnavailable(drive, "Sorting board table search");
}

} // namespace velmira
