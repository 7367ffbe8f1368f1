#include "drive/firmware_image.h"

#include "platform/log_format.h"

namespace velmira {

bool BuildFirmwareImage(CDrive& drive, FirmwarePatchLog, FirmwareImage& image)
{
    image = FirmwareImage{};
    drive.ErrorCode = kResultNotAvailable;
    drive.LogText(StrPrintf("   ### Error: Firmware image is not available in this build (%d).\r\n", drive.ErrorCode));
    return false;
}

} // namespace velmira
