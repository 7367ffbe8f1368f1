#pragma once
// Which block devices the Linux tree offers as station disks, and their letters: whole
// USB-attached SCSI disks the system does not live on, lettered by the station
// (lowest free from C: while the disk stays) whatever the kernel calls them. Pure over
// what udev found, so the rule is tested on tables of disks.

#include <functional>
#include <string>
#include <vector>

#include "device/device_tree.h"
#include "device/drive_letters.h"
#include "device/linux/sysfs_parse.h"

namespace velmira::linuxdev {

struct FoundDisk {
    std::string name;           // "sdc", "nvme0n1"
    UdevProperties properties;  // SUBSYSTEM, DEVTYPE, ID_BUS, DEVPATH (the letters' key: a new plug has a new path)
    RemovableDisk disk;         // all but the letter
};

// The disks to offer now, in letter order. Disks new to `letters` get theirs in the
// kernel's name order (sdz before sdaa); with `dropMissing` (no notices tell the
// removals) a lettered disk not found leaves. A disk without a letter is not offered.
std::vector<RemovableDisk> OfferedDisks(std::vector<FoundDisk> found,
                                        const std::function<bool(const std::string& name)>& isSystemDisk,
                                        DriveLetters& letters, bool dropMissing);

} // namespace velmira::linuxdev
