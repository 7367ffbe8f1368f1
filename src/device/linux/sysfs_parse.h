#pragma once
// Pure readers of what Linux tells about a disk: its kernel name, its sysfs path, its
// udev properties, the process's capabilities and the mount table. The udev backend
// is a thin shell around these; they are tested on captured text.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/location_code.h"

namespace velmira::linuxdev {

using UdevProperties = std::map<std::string, std::string, std::less<>>;

// The kernel's order of disk names: shorter first, then by name ("sdz" before "sdaa").
bool KernelNameBefore(std::string_view a, std::string_view b);

// The storage number the tree gives a block device: major << 20 | minor.
uint32_t StorageNumberOfDevice(uint32_t major, uint32_t minor);

// The device-tree levels of a USB disk from its sysfs path (with or without "/sys"),
// from the disk upwards: the disk (its SCSI LUN, "USBSTOR"), every USB device on the
// way (its port on the parent hub, "USB"), the root hub (its bus number, "USB") and,
// when the root hub sits on a PCI function, the host controller (the function
// number, "PCI"). nullopt when the path does not lead through USB to a SCSI disk.
std::optional<std::vector<TreeLevel>> UsbTreeLevels(std::string_view sysfsPath);

// The location code of the USB port a disk hangs on: LocationCode of UsbTreeLevels with
// the disk's own level (its LUN) counted as 0, so every unit of one disk (a CD-ROM unit
// and a public one, or two disks) has the code of its port. nullopt as UsbTreeLevels.
std::optional<int32_t> PortLocationCode(std::string_view sysfsPath);

// True for a whole USB-attached SCSI disk: subsystem "block", type "disk" and a bus
// of "usb" (or, where the udev rules set no bus, a device path through USB).
bool IsUsbDisk(const UdevProperties& properties);

// Vendor and model, blanks kept as the disk sends them but trimmed at both ends,
// joined by one blank. udev's encoded forms (ID_VENDOR_ENC) are preferred; the
// plain forms have their underscores turned back into blanks.
std::string FriendlyNameFromUdev(const UdevProperties& properties);
// The USB serial number udev read from the device (ID_SERIAL_SHORT); empty without one.
std::string UsbSerialFromUdev(const UdevProperties& properties);

// Whether the effective capability set in /proc/self/status text holds `bit`.
bool HasEffectiveCapability(std::string_view procStatus, int bit);
inline constexpr int kCapSysRawIo = 17;

// Where the node or one of its partitions (node followed by digits) is mounted, from
// /proc/mounts text; the first such line wins. Octal escapes (\040) are decoded.
std::optional<std::string> MountPointOf(std::string_view procMounts, std::string_view node);

} // namespace velmira::linuxdev
