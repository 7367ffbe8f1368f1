#pragma once
// The block devices' part of sysfs as the disk list and the eject read it: a disk's
// partitions and what holds them, device numbers, and the USB device a disk hangs on.
// Rooted at a folder ("/sys" on a system), so tests read a captured copy.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/linux/mount_table.h"

namespace velmira::linuxdev {

class BlockSysfs {
public:
    explicit BlockSysfs(std::filesystem::path root = "/sys") : root_(std::move(root)) {}

    // The kernel name of the block device with this number (<root>/dev/block/M:m).
    std::optional<std::string> NameOf(DevNumber number) const;
    // <root>/class/block/<name>/dev.
    std::optional<DevNumber> DeviceNumber(const std::string& name) const;
    // The disk's partitions ("sdc1", ...), in name order.
    std::vector<std::string> Partitions(const std::string& disk) const;
    // What holds a block device (device mapper, md: "dm-0"), in name order.
    std::vector<std::string> Holders(const std::string& name) const;
    // The disk, its partitions and everything that holds one of them, transitively,
    // each once: every block device whose file systems go with the disk.
    std::vector<std::string> Units(const std::string& disk) const;
    // The device numbers of Units (those that have one).
    std::vector<DevNumber> UnitNumbers(const std::string& disk) const;

    // The sysfs folder of the USB device the disk hangs on (".../usb1/1-2"), from the
    // disk's device path; nullopt when it hangs on none.
    std::optional<std::filesystem::path> UsbDeviceOf(const std::string& disk) const;
    // The file that removes the disk's SCSI device ("1" written).
    std::filesystem::path ScsiDeleteFile(const std::string& disk) const;

private:
    std::filesystem::path BlockDir(const std::string& name) const { return root_ / "class" / "block" / name; }
    std::filesystem::path root_;
};

// Why a disk is the system's own and never a station disk: one of its units (or what
// holds them) is mounted where the system lives ("/", "/boot", "/usr", ...) or is
// active swap. nullopt for a disk the system does not live on.
std::optional<std::string> SystemUseOf(const BlockSysfs& sysfs, const std::string& disk,
                                       const std::vector<MountEntry>& mounts, const std::vector<std::string>& swaps);

} // namespace velmira::linuxdev
