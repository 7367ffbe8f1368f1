#pragma once
// Ejecting a USB disk on Linux as the desktop's "safely remove" does: every file
// system mounted from the disk's units is unmounted (the upper ones first), the disk
// is flushed and told to stop (START STOP UNIT), then it leaves the bus through sysfs:
// "1" into its USB device's "remove" file, which deconfigures the device and disables
// its port until the disk is pulled out (a kernel without that file: the SCSI
// device's "delete" file, which takes the disk away but leaves the port powered). A
// file system that will not unmount because something holds it is the veto, named by
// who holds it. The system calls go through EjectSystem, so the sequence is tested on
// captured proc and sysfs folders.

#include <filesystem>
#include <string>
#include <string_view>

#include "device/device_tree.h"

namespace velmira::linuxdev {

class EjectSystem {
public:
    virtual ~EjectSystem() = default;
    virtual std::string ReadText(const std::filesystem::path& file) = 0;
    // 0 on success, else the errno.
    virtual int Unmount(const std::string& mountPoint) = 0;
    virtual int Flush(const std::string& node) = 0;
    virtual int StopUnit(const std::string& node) = 0;
    virtual int WriteAttribute(const std::filesystem::path& file, std::string_view value) = 0;
};

// Where the kernel's tables are: "/proc" and "/sys" on a system.
struct EjectPlaces {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
};

// Every file system mounted from the disk's units unmounted, the upper ones first:
// done, or the veto (who holds a busy one) or the failure. The first step of the
// eject; a job runs it alone before it writes.
EjectReply ReleaseDiskMounts(EjectSystem& system, const EjectPlaces& places, const std::string& kernelName);

// One eject request for the disk with this kernel name and node.
EjectReply EjectLinuxDisk(EjectSystem& system, const EjectPlaces& places, const std::string& kernelName,
                          const std::string& nodePath);

// The system's own calls: umount2, fsync and BLKFLSBUF, START STOP UNIT over SG_IO, a
// write into a sysfs file.
EjectSystem& KernelEjectSystem();

} // namespace velmira::linuxdev
