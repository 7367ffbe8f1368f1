#include "format/firmware_install.h"

#include "format/unavailable_step.h"

namespace velmira {

// Placeholder until the firmware install is built: it fails clearly.
int InstallFirmware(CDrive& drive, FormatState&, const FormatSettings&, uint16_t& first, uint16_t& second)
{
    first = second = kNoBlock;
    FailUnavailableStep(drive, "Firmware install");
    return kResultNoFirmwareBlocks;
}

} // namespace velmira
