#pragma once
// The Linux device tree: USB-attached SCSI disks found through libudev, opened as
// their block devices for SG_IO, with a udev monitor for their arrival and removal.
// Letters are the station's own (device/drive_letters.h: lowest free from C: while the
// disk stays), whatever the kernel names the disk; a disk the system lives on (a system
// file system or swap on it) is never offered. Eject is linux_eject.h.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_tree.h"
#include "device/drive_letters.h"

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
    std::optional<uint32_t> StorageNumberOf(DeviceHandle device) override;
    EjectReply RequestEject(const RemovableDisk& disk) override;
    EjectReply ReleaseMounts(DeviceHandle device) override;
    const char* Name() const override { return "udev"; }

private:
    struct Retired {
        int fd;
        std::chrono::steady_clock::time_point at;
    };
    void StopMonitor();
    void CloseRetired(bool all);
    void MonitorLoop(struct udev_monitor* monitor);

    // The station's letter of an arriving disk (a blank: none); the letter it had for
    // a leaving one.
    char ArriveLetter(const std::string& devpath);
    char LeaveLetter(const std::string& devpath);

    struct udev* udev_ = nullptr;
    std::mutex lettersMutex_;
    DriveLetters letters_;  // by sysfs device path
    std::mutex mutex_;
    VolumeListener listener_;
    std::thread monitor_;
    int stopFd_ = -1;
    // A closed handle's number stays taken for a while (pointing at /dev/null), so a
    // job that read it just before the close cannot reach a disk opened after it.
    int nullFd_ = -1;
    std::mutex retiredMutex_;
    std::vector<Retired> retired_;
};

} // namespace velmira::linuxdev
