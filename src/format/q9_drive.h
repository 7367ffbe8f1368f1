#pragma once
// The drive level that knows the flash: progress over the flash blocks.

#include "drive/drive.h"

namespace velmira {

class CQ9Drive : public CDrive {
public:
    CQ9Drive(DeviceHandle device, const DriveContext& context);

    // Per-mille from ProgressDone over TotalBlocks; with TwoPassProgress the first
    // pass counts for 50 and the second for 950.
    uint32_t GetProgress() override;
};

} // namespace velmira
