/*
 * Connects the drive to the low-level format and to flash identification.
 */
#include "format/r743_byte.h"

#include "format/low_level_format.h"
#include "sorting/old_defect_table.h"

namespace velmira {

CR743Byte::CR743Byte(DeviceHandle device, const DriveContext& context) : CQ9Drive(device, context)
{
    SetClassName("CR743Byte");
    ReadFirmwareByte();
}

int CR743Byte::Format()
{
    // Each call builds a new LowLevelFormat, so its start tick and repair count begin at 0.
    return LowLevelFormat(*this, Steps ? *Steps : BuiltInFormatSteps(), Settings).Run();
}

int CR743Byte::ReadFlashInfo()
{
    SetFlashInterface(2);
    IdentifyFlash();
    ShowLastSortingParameters(*this);
    return 1;
}

} // namespace velmira
