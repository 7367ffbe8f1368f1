#pragma once
// The drive of the Clean operation: erase every block of the flash.

#include "format/r743_byte.h"

namespace velmira {

class CErase : public CR743Byte {
public:
    CErase(DeviceHandle device, const DriveContext& context);

    // Every block of every chip enable erased (erase_all.h). 1 = done, 0 = stopped or
    // failed with the reason in ErrorCode.
    virtual int EraseAll();
};

} // namespace velmira
