// The Linux backend: disks found through udev, commands sent with SG_IO.

#include "device/device_backend.h"
#include "device/linux/sg_io_transport.h"
#include "device/linux/udev_device_tree.h"

namespace velmira {

std::optional<DeviceBackend> PlatformDeviceBackend(std::string* /*error*/)
{
    DeviceBackend backend;
    backend.transport = std::make_shared<SgIoTransport>();
    backend.tree = std::make_unique<linuxdev::UdevDeviceTree>();
    backend.edition = "Linux";
    return backend;
}

} // namespace velmira
