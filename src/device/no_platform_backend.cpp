// Systems without a disk backend in this build: only simulated disks can be produced.

#include "device/device_backend.h"

namespace velmira {

std::optional<DeviceBackend> PlatformDeviceBackend(std::string* error)
{
    if (error)
        *error = "this build has no backend for the real disks of this system; use simulated disks";
    return std::nullopt;
}

} // namespace velmira
