#pragma once
// Pure readers of the kernel's mount and swap tables (/proc/self/mountinfo,
// /proc/swaps) as the disk list and the eject need them: which file systems are
// mounted from a disk's units, in which order to let them go, and whether one of
// them is the system's own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmira::linuxdev {

// A block device's number, "8:33" in sysfs and mountinfo.
struct DevNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
    friend bool operator==(const DevNumber&, const DevNumber&) = default;
};
// "8:33" (trailing white space allowed); false for anything else.
bool ParseDevNumber(std::string_view text, DevNumber& out);

struct MountEntry {
    int id = 0;
    int parentId = 0;
    DevNumber device;
    std::string root;        // the part of the file system mounted here ("/" for all of it)
    std::string mountPoint;  // octal escapes (\040) decoded
    std::string fsType;
    std::string source;      // "/dev/sdc1"
};

// The lines of /proc/self/mountinfo in their order; malformed lines are passed over.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The device paths of /proc/swaps ("/dev/sda2", "/dev/dm-1"), the header passed over.
std::vector<std::string> ParseSwapDevices(std::string_view text);

// A mount point the running system lives on: "/", "/boot" (and below), "/efi", "/usr",
// "/var", "/home", "/opt", "/srv", "/etc", "/root", "/tmp" and below each of the last.
bool IsSystemMountPoint(std::string_view mountPoint);

// The mounts of these devices, in the order to unmount them: every mount before the
// one it sits on (the later of two mounts on one point first).
std::vector<MountEntry> MountsToRelease(const std::vector<MountEntry>& mounts, const std::vector<DevNumber>& devices);

// Whether `path` is `mountPoint` or lies below it.
bool PathIsUnder(std::string_view path, std::string_view mountPoint);

// Undoes the kernel's octal escapes ("\040" for a blank) in a path of a proc table.
std::string DecodeOctalEscapes(std::string_view text);

} // namespace velmira::linuxdev
