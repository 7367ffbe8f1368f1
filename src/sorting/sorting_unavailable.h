#pragma once
// A sorting step this build does not have yet: ErrorCode = kResultNotAvailable and a
// log line naming it, so a format that reaches it never passes a disk.

#include "drive/drive.h"
#include "platform/log_format.h"

namespace velmira {

inline int FailSortingStepUnavailable(CDrive& drive, const char* step)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: %s is not available in this build (%d).\r\n", step, drive.ErrorCode));
    return 0;
}

} // namespace velmira
