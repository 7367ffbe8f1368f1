#pragma once
// The Clean operation: the flash parameters checked (page size by a probe routine,
// Force-CE undone) and every block of every chip enable erased in runs.

#include "format/format_steps.h"

namespace velmira {

class CErase;

// 1 = done; 0 = stopped (ErrorCode 5) or the disk was lost (ErrorCode 52).
int RunEraseAll(CErase& drive, FormatSteps& steps);

} // namespace velmira
