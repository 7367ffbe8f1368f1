#include "format/erase.h"

namespace velmira {

CErase::CErase(DeviceHandle device, const DriveContext& context) : CR743Byte(device, context)
{
    SetClassName("CErase");
    ReadFirmwareByte();
}

int CErase::EraseAll()
{
    ErrorCode = kResultNotAvailable;
    LogPrintf("   ### Error: Erase all is not available in this build (%d).\r\n", ErrorCode);
    return 0;
}

} // namespace velmira
