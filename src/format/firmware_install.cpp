#include "format/firmware_install.h"

#include "format/unavailable_step.h"

namespace velmira {

int ChooseFirmwareBlocks(CDrive& drive, BlockMaps&, uint16_t& first, uint16_t& second)
{
    first = second = kNoBlock;
    return FailUnavailableStep(drive, "Firmware block choice");
}

int InstallFirmware(CDrive& drive, FormatState&, const FormatSettings&, uint16_t& first, uint16_t& second)
{
    first = second = kNoBlock;
    FailUnavailableStep(drive, "Firmware install");
    return kFirmwareInstallFailed;
}

} // namespace velmira
