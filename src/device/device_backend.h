#pragma once
// A device backend: the road to the disks (the transport) and the system's tree of
// them, always chosen together. The station assembly installs one at start-up; the
// platform's own backend comes from PlatformDeviceBackend, the simulated one from the
// simulator.

#include <memory>
#include <optional>
#include <string>

#include "device/device_tree.h"
#include "device/scsi_transport.h"

namespace velmira {

struct DeviceBackend {
    std::shared_ptr<ScsiTransport> transport;
    std::unique_ptr<DeviceTree> tree;
    std::string edition;  // the edition label of the version text: "Linux", "Simulator", ...
};

// The real disks of this system (udev and SG_IO on Linux). Nothing, with the reason,
// on a system this build has no backend for.
std::optional<DeviceBackend> PlatformDeviceBackend(std::string* error);

} // namespace velmira
