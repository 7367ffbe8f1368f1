#include "device/linux/linux_eject.h"

#include <cerrno>
#include <cstring>

#include "device/linux/block_sysfs.h"
#include "device/linux/mount_holders.h"
#include "device/linux/mount_table.h"

namespace velmira::linuxdev {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// The units still held by a device the eject cannot let go (an open encrypted volume,
// a RAID member): "device dm-0 on sdc1".
std::optional<std::string> RemainingHolder(const BlockSysfs& sysfs, const std::string& disk)
{
    std::vector<std::string> units{disk};
    for (const std::string& partition : sysfs.Partitions(disk))
        units.push_back(partition);
    for (const std::string& unit : units)
        if (const auto holders = sysfs.Holders(unit); !holders.empty())
            return "device " + holders.front() + " on " + unit;
    return std::nullopt;
}

} // namespace

EjectReply ReleaseDiskMounts(EjectSystem& system, const EjectPlaces& places, const std::string& kernelName)
{
    const BlockSysfs sysfs(places.sys);
    if (kernelName.empty() || !sysfs.DeviceNumber(kernelName))
        return {false, {}, "the disk is no longer there"};
    const std::vector<MountEntry> table = ParseMountInfo(system.ReadText(places.proc / "self" / "mountinfo"));
    for (const MountEntry& mount : MountsToRelease(table, sysfs.UnitNumbers(kernelName))) {
        const int error = system.Unmount(mount.mountPoint);
        // Gone already (a mount below another that went with it): nothing to do.
        if (error == 0 || error == EINVAL || error == ENOENT)
            continue;
        if (error == EBUSY) {
            // Looked for in the table as it is now, after the mounts already let go.
            const auto now = ParseMountInfo(system.ReadText(places.proc / "self" / "mountinfo"));
            const auto holder = FindMountHolder(places.proc, now, mount);
            return {false, holder.value_or("a program using " + mount.mountPoint), {}};
        }
        return {false, {}, "cannot unmount " + mount.mountPoint + ": " + ErrorText(error) +
                                (error == EPERM ? " (needs root or CAP_SYS_ADMIN)" : "")};
    }
    return {true, {}, {}};
}

EjectReply EjectLinuxDisk(EjectSystem& system, const EjectPlaces& places, const std::string& kernelName,
                          const std::string& nodePath)
{
    const BlockSysfs sysfs(places.sys);
    if (EjectReply released = ReleaseDiskMounts(system, places, kernelName); !released.Done())
        return released;
    if (const auto holder = RemainingHolder(sysfs, kernelName))
        return {false, *holder, {}};

    // Flushed and stopped; a disk that does not take the stop command is removed all
    // the same (many flash disks refuse it).
    system.Flush(nodePath);
    system.StopUnit(nodePath);

    if (const auto usb = sysfs.UsbDeviceOf(kernelName)) {
        const int error = system.WriteAttribute(*usb / "remove", "1");
        if (error == 0)
            return {true, {}, {}};
        if (error != ENOENT)
            return {false, {}, "cannot remove the disk from the bus: " + ErrorText(error) +
                                    (error == EACCES ? " (needs root)" : "")};
    }
    const int error = system.WriteAttribute(sysfs.ScsiDeleteFile(kernelName), "1");
    if (error != 0)
        return {false, {}, "cannot remove the disk: " + ErrorText(error)};
    return {true, {}, {}};
}

} // namespace velmira::linuxdev
