#pragma once
// The Linux device tree: USB-attached SCSI disks found through libudev, opened as
// their block devices for SG_IO, with a udev monitor for their arrival and removal.

#include <mutex>
#include <thread>

#include "device/device_tree.h"

struct udev;
struct udev_monitor;

namespace velmira::linuxdev {

class UdevDeviceTree final : public DeviceTree {
public:
    UdevDeviceTree();
    ~UdevDeviceTree() override;
    UdevDeviceTree(const UdevDeviceTree&) = delete;
    UdevDeviceTree& operator=(const UdevDeviceTree&) = delete;

    std::vector<RemovableDisk> ListRemovableDisks() override;
    std::optional<RemovableDisk> FindDisk(char letter) override;
    DeviceHandle Open(char letter) override;
    void Close(DeviceHandle device) override;
    uint32_t VolumeSizeMB(char letter) override;
    void SetVolumeListener(VolumeListener listener) override;
    std::string AccessProblem() override;
    const char* Name() const override { return "udev"; }

private:
    void StopMonitor();
    void MonitorLoop(struct udev_monitor* monitor);

    struct udev* udev_ = nullptr;
    std::mutex mutex_;
    VolumeListener listener_;
    std::thread monitor_;
    int stopFd_ = -1;
};

// The text said once at start-up when this process cannot send vendor commands.
std::string RawIoProblemText();

} // namespace velmira::linuxdev
