#pragma once
// A format or sorting step that this build does not have yet: it sets the drive's error code
// and says so in the log, so a format that reaches it fails instead of passing.

#include "drive/drive.h"

namespace velmira {

// Sets ErrorCode = kResultNotAvailable, logs "   ### Error: <step> is not available in
// this build (18).", returns 0.
int FailUnavailableStep(CDrive& drive, const char* step);

} // namespace velmira
