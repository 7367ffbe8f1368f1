#include "format/r743_byte.h"

namespace velmira {

CR743Byte::CR743Byte(DeviceHandle device, const DriveContext& context) : CQ9Drive(device, context)
{
    SetClassName("CR743Byte");
    ReadFirmwareByte();
}

int CR743Byte::Format()
{
    ErrorCode = kResultNotAvailable;
    LogPrintf("   ### Error: Low level format is not available in this build (%d).\r\n", ErrorCode);
    return 0;
}

int CR743Byte::ReadFlashInfo()
{
    SetFlashInterface(2);
    IdentifyFlash();
    // The sorting parameters stored on the flash are logged here once the sorting
    // table reader exists.
    return 1;
}

} // namespace velmira
