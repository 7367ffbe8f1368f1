/*
 * Reads the controller's firmware byte on construction and runs the erase with injected or
 * built-in steps.
 */
#include "format/erase.h"

#include "format/erase_all.h"

namespace velmira {

CErase::CErase(DeviceHandle device, const DriveContext& context) : CR743Byte(device, context)
{
    SetClassName("CErase");
    ReadFirmwareByte();
}

int CErase::EraseAll() { return RunEraseAll(*this, Steps ? *Steps : BuiltInFormatSteps()); }

} // namespace velmira
