#include "sorting/sorting_stage_allocation.h"

#include "platform/log_format.h"

namespace velmira {

// Until the sorting-stage allocation is built, every entry point fails clearly.

namespace {

int NotAvailable(CDrive& drive, const char* what)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: %s is not available in this build (%d).\r\n", what, drive.ErrorCode));
    return 0;
}

} // namespace

int AllocateBootInSortingStage(CDrive& drive, SortingState&, const SystemBlocks&, uint16_t& boot, BlockMap&)
{
    boot = kNoBlock;
    return NotAvailable(drive, "Sorting-stage boot block allocation");
}

int TestBootBlock(CDrive& drive, const SystemBlocks&, uint32_t, uint16_t, uint32_t&)
{
    return NotAvailable(drive, "Boot block test");
}

int AllocateIspInSortingStage(CDrive& drive, SortingState&, SystemBlocks&, BlockMap&, uint16_t& first,
                              uint16_t& second)
{
    first = second = kNoBlock;
    return NotAvailable(drive, "Sorting-stage firmware allocation");
}

int WriteIspInSortingStage(CDrive& drive, const IspPlacement&, uint16_t)
{
    return NotAvailable(drive, "Sorting-stage firmware write");
}

} // namespace velmira
