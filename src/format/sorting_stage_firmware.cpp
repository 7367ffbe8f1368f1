// The sorting-stage firmware copies: fail clearly until the firmware image is shared.

#include "format/sorting_stage_allocation.h"
#include "platform/log_format.h"

namespace velmira {

// Changes nothing on the drive object but its error code and log; the placement and the last
// argument are unnamed because they are not used.
int WriteIspInSortingStage(CDrive& drive, const IspPlacement&, uint16_t)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: Sorting-stage firmware write is not available in this build (%d).\r\n",
                            drive.ErrorCode));
    return 0;
}

int AllocateIspInSortingStage(CDrive& drive, SortingState&, SystemBlocks&, BlockMap&, uint16_t& first,
                              uint16_t& second)
{
    // Both outputs are set before returning, so a caller that reads them despite the 0 finds
    // kNoBlock and not an old value.
    first = second = kNoBlock;
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: Sorting-stage firmware allocation is not available in this build (%d).\r\n",
                            drive.ErrorCode));
    return 0;
}

} // namespace velmira
