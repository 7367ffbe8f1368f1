#include "sorting/sorting_stage_allocation.h"

#include "platform/log_format.h"

namespace velmira {

// Placeholders until the sorting-stage allocation is built: they fail clearly.

namespace {

void NotAvailable(CDrive& drive, const char* what)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: %s is not available in this build (%d).\r\n", what, drive.ErrorCode));
}

} // namespace

int AllocateBootInSortingStage(CDrive& drive, SortingState&, const SystemBlocks&, uint16_t& boot, BlockMap&)
{
    NotAvailable(drive, "Boot block allocation");
    boot = kNoBlock;
    return 0;
}

int AllocateIspInSortingStage(CDrive& drive, SortingState&, SystemBlocks&, BlockMap&, uint16_t& first,
                              uint16_t& second)
{
    NotAvailable(drive, "Sorting-stage firmware allocation");
    first = second = kNoBlock;
    return 0;
}

} // namespace velmira
