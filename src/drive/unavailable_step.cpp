/*
 * Ends a step in failure; the error code is stored first because the log line prints it back.
 */
#include "drive/unavailable_step.h"

#include "platform/log_format.h"

namespace velmira {

int FailUnavailableStep(CDrive& drive, const char* step)
{
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: %s is not available in this build (%d).\r\n", step, drive.ErrorCode));
    return 0;
}

} // namespace velmira
