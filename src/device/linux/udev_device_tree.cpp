/*
 * Finds USB disks through libudev, opens and closes them for commands, and reports their coming
 * and going from a thread of its own. A listing and the monitor thread share one letter table
 * under lettersMutex_, so a disk has the same letter in both. Calls that take a letter scan the
 * disks afresh and keep no cached list. Closed descriptors are parked on /dev/null and really
 * closed later, by a following Open or Close or by the destructor. The listener is guarded by
 * mutex_, and StopMonitor must end the thread before the state it uses goes away.
 */
#include "device/linux/udev_device_tree.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/linux/block_sysfs.h"
#include "device/linux/disk_listing.h"
#include "device/linux/generic_node.h"
#include "device/linux/linux_eject.h"
#include "device/linux/mount_table.h"
#include "device/linux/sysfs_parse.h"

namespace velmira::linuxdev {

namespace {

// Reads to the end of the stream instead of asking for a size first, since files under /proc
// report a size of zero. A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies names and values into strings, so the result stays valid after the device is released.
// emplace keeps the first value of a key, and a null value is stored as an empty string.
UdevProperties PropertiesOf(udev_device* device)
{
    UdevProperties properties;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        const char* value = udev_list_entry_get_value(entry);
        properties.emplace(udev_list_entry_get_name(entry), value ? value : "");
    }
    // Kernel events carry no DEVTYPE property on some systems; the device has it.
    if (!properties.contains("DEVTYPE"))
        if (const char* type = udev_device_get_devtype(device))
            properties.emplace("DEVTYPE", type);
    if (!properties.contains("SUBSYSTEM"))
        if (const char* subsystem = udev_device_get_subsystem(device))
            properties.emplace("SUBSYSTEM", subsystem);
    if (!properties.contains("DEVPATH"))
        if (const char* path = udev_device_get_devpath(device))
            properties.emplace("DEVPATH", path);
    return properties;
}

// Describes any block device; choosing which ones to offer is left to OfferedDisks. The device is
// only borrowed, and the caller releases it.
std::optional<FoundDisk> FoundDiskOf(udev_device* device)
{
    FoundDisk f;
    f.properties = PropertiesOf(device);
    const char* name = udev_device_get_sysname(device);
    const char* node = udev_device_get_devnode(device);
    // The DEVPATH test here is what lets at("DEVPATH") below run without throwing.
    if (name == nullptr || node == nullptr || !f.properties.contains("DEVPATH"))
        return std::nullopt;
    f.name = name;
    f.disk.nodePath = node;
    f.disk.kernelName = name;
    const dev_t number = udev_device_get_devnum(device);
    f.disk.storageNumber = StorageNumberOfDevice(major(number), minor(number));
    f.disk.locationCode = PortLocationCode(f.properties.at("DEVPATH"));
    f.disk.friendlyName = FriendlyNameFromUdev(f.properties);
    f.disk.serialNumber = UsbSerialFromUdev(f.properties);
    return f;
}

// Whether the system lives on the disk (a system file system or swap on it).
bool IsSystemDisk(const std::string& name)
{
    const BlockSysfs sysfs;
    const auto use = SystemUseOf(sysfs, name, ParseMountInfo(ReadWholeFile("/proc/self/mountinfo")),
                                 ParseSwapDevices(ReadWholeFile("/proc/swaps")));
    return use.has_value();
}

} // namespace

namespace {
// Longer than any command may take (4 s) plus the job's own pauses between reading its
// device and sending to it.
constexpr auto kRetiredHandleLife = std::chrono::seconds(30);
} // namespace

// Neither failure is reported here: without udev_ the disk list is empty and no monitor starts,
// and without nullFd_ Close closes a descriptor at once instead of parking it.
UdevDeviceTree::UdevDeviceTree() : udev_(udev_new()), nullFd_(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}

// The monitor thread goes first, because it uses the letters, the listener and a monitor made from
// udev_. The context itself is released last.
UdevDeviceTree::~UdevDeviceTree()
{
    StopMonitor();
    CloseRetired(true);
    if (nullFd_ >= 0)
        ::close(nullFd_);
    if (udev_)
        udev_unref(udev_);
}

// Runs on no timer: a descriptor parked at second 100 is still kept at 129 and is closed by the
// first call from 130 on. `all` ignores the age and is meant for shutdown, when no job may use a
// handle any more.
void UdevDeviceTree::CloseRetired(bool all)
{
    std::lock_guard lock(retiredMutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(retired_, [&](const Retired& r) {
        if (!all && now - r.at < kRetiredHandleLife)
            return false;
        ::close(r.fd);
        return true;
    });
}

std::vector<RemovableDisk> UdevDeviceTree::ListRemovableDisks()
{
    std::vector<RemovableDisk> disks;
    if (!udev_)
        return disks;
    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (!enumerate)
        return disks;
    std::vector<FoundDisk> found;
    udev_enumerate_add_match_subsystem(enumerate, "block");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        // A device can vanish between the scan and this call; it is then left out of the list.
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        if (auto f = FoundDiskOf(device))
            found.push_back(std::move(*f));
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    // Without notices nothing else tells a removal, so the list does.
    std::lock_guard lock(lettersMutex_);
    return OfferedDisks(std::move(found), IsSystemDisk, letters_, /*dropMissing=*/!monitor_.joinable());
}

char UdevDeviceTree::ArriveLetter(const std::string& devpath)
{
    // The monitor thread and threads that list disks both change the table, so every access to it
    // takes this lock.
    std::lock_guard lock(lettersMutex_);
    return letters_.Arrive(devpath);
}

char UdevDeviceTree::LeaveLetter(const std::string& devpath)
{
    std::lock_guard lock(lettersMutex_);
    return letters_.Leave(devpath);
}

// Works from the open descriptor, not from a path, so it tells what the handle refers to now. A
// parked handle refers to /dev/null, which is neither kind of node accepted here, and gives
// nullopt.
std::optional<uint32_t> UdevDeviceTree::StorageNumberOf(DeviceHandle device)
{
    struct stat info {};
    if (device == kNoDevice || ::fstat(static_cast<int>(device), &info) != 0)
        return std::nullopt;
    if (S_ISBLK(info.st_mode))
        return StorageNumberOfDevice(major(info.st_rdev), minor(info.st_rdev));
    // An sg node stands for its disk's block device.
    if (S_ISCHR(info.st_mode) && major(info.st_rdev) == kScsiGenericMajor)
        if (const auto block = BlockDeviceOfGeneric(major(info.st_rdev), minor(info.st_rdev)))
            return StorageNumberOfDevice(block->first, block->second);
    return std::nullopt;
}

EjectReply UdevDeviceTree::ReleaseMounts(DeviceHandle device)
{
    // Reads only the kernel's tables: safe on a job's thread. A handle that is no disk
    // any more (its disk left: it points at /dev/null) has nothing mounted through it.
    struct stat info {};
    if (device == kNoDevice || ::fstat(static_cast<int>(device), &info) != 0 || !S_ISBLK(info.st_mode))
        return {true, {}, {}};
    const auto name = BlockSysfs().NameOf({major(info.st_rdev), minor(info.st_rdev)});
    if (!name)
        return {true, {}, {}};
    return ReleaseDiskMounts(KernelEjectSystem(), EjectPlaces{}, *name);
}

EjectReply UdevDeviceTree::RequestEject(const RemovableDisk& disk)
{
    return EjectLinuxDisk(KernelEjectSystem(), EjectPlaces{}, disk.kernelName, disk.nodePath);
}

// Lists the disks again on each call, so a disk that has left is not found through an old letter.
std::optional<RemovableDisk> UdevDeviceTree::FindDisk(char letter)
{
    for (auto& disk : ListRemovableDisks())
        if (disk.letter == letter)
            return disk;
    return std::nullopt;
}

DeviceHandle UdevDeviceTree::Open(char letter)
{
    CloseRetired(false);
    const auto disk = FindDisk(letter);
    if (!disk)
        return kNoDevice;
    // Commands go to the disk's sg node where there is one (generic_node.h says why).
    const std::string generic = GenericNodeOf(disk->nodePath);
    const std::string& path = generic.empty() ? disk->nodePath : generic;
    // Non-blocking, because the sg exchange collects replies with read and waits in poll with a
    // deadline; a blocking read could outlast that deadline.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? kNoDevice : static_cast<DeviceHandle>(fd);
}

// To be called once for each opened handle: a second call would park the same number twice, and
// the later close could hit a descriptor opened in between.
void UdevDeviceTree::Close(DeviceHandle device)
{
    if (device == kNoDevice)
        return;
    const int fd = static_cast<int>(device);
    // The disk is released now; the number is kept on /dev/null until no job can
    // still be about to use it (its commands then fail, as on a removed disk).
    if (nullFd_ >= 0 && ::dup2(nullFd_, fd) == fd) {
        std::lock_guard lock(retiredMutex_);
        retired_.push_back({fd, std::chrono::steady_clock::now()});
    } else {
        ::close(fd);
    }
    CloseRetired(false);
}

uint32_t UdevDeviceTree::VolumeSizeMB(char letter)
{
    const auto disk = FindDisk(letter);
    if (!disk)
        return 0;
    const auto mountPoint = MountPointOf(ReadWholeFile("/proc/mounts"), disk->nodePath);
    struct statvfs info {};
    if (!mountPoint || ::statvfs(mountPoint->c_str(), &info) != 0)
        return 0;
    // Widened to 64 bits before multiplying, so large volumes do not overflow. 1000000 blocks of
    // 4096 bytes give 3906 MB, rounded down. A result of 0 also stands for a disk that is missing
    // or not mounted.
    return static_cast<uint32_t>(static_cast<uint64_t>(info.f_blocks) * info.f_frsize / (1024 * 1024));
}

// Gathers three facts, namely the process's privilege, the presence of the sg driver and the first
// node it may not open, and leaves the wording to DiskAccessProblem.
std::string UdevDeviceTree::AccessProblem()
{
    const bool privileged =
        ::geteuid() == 0 || HasEffectiveCapability(ReadWholeFile("/proc/self/status"), kCapSysRawIo);
    std::error_code ec;
    const bool genericDriver = std::filesystem::is_directory("/sys/class/scsi_generic", ec);
    // The USB disks' sg nodes, or without any such disk yet every sg node (they share
    // their group): the first this process may not open for reading and writing.
    std::vector<std::string> nodes;
    for (const auto& disk : ListRemovableDisks())
        if (std::string node = GenericNodeOf(disk.nodePath); !node.empty())
            nodes.push_back(std::move(node));
    // With the error code passed in, a missing directory gives an empty loop instead of an
    // exception.
    if (nodes.empty())
        for (const auto& entry : std::filesystem::directory_iterator("/sys/class/scsi_generic", ec))
            nodes.push_back("/dev/" + entry.path().filename().string());
    // Stays empty when every node can be opened, and also when there are no nodes at all.
    std::string closed;
    for (const auto& node : nodes)
        if (::access(node.c_str(), R_OK | W_OK) != 0) {
            closed = node;
            break;
        }
    return DiskAccessProblem(privileged, genericDriver, closed);
}

// Replaces any earlier listener; an empty one just turns notices off. It must not be called from
// inside the listener, because StopMonitor joins the thread the listener runs on. If the monitor
// cannot be set up, no thread runs and listings take over dropping the letters of missing disks.
void UdevDeviceTree::SetVolumeListener(VolumeListener listener)
{
    StopMonitor();
    if (!listener || !udev_)
        return;
    // Events that udev has processed carry the disk's properties; without a running
    // udev daemon the kernel's own events are the only ones there are.
    const bool daemon = ::access("/run/udev/control", F_OK) == 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, daemon ? "udev" : "kernel");
    if (!monitor)
        return;
    // The filter has to be added before receiving is enabled, which is when it is installed on the
    // socket.
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk");
    if (udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    // Created before the thread starts, because MonitorLoop reads the descriptor once on entry.
    // From here on the thread owns the monitor and releases it when the loop ends.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    monitor_ = std::thread([this, monitor] {
        MonitorLoop(monitor);
        udev_monitor_unref(monitor);
    });
}

void UdevDeviceTree::MonitorLoop(udev_monitor* monitor)
{
    // The first entry wakes the loop for a device event, the second for StopMonitor. The wait has
    // no timeout, so the second is the way to end an idle loop.
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the device event, so a stop request wins when both are ready.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        udev_device* device = udev_monitor_receive_device(monitor);
        if (!device)
            continue;
        const char* action = udev_device_get_action(device);
        const std::string what = action ? action : "";
        VolumeChange change = VolumeChange::Arrival;
        bool known = true;
        if (what == "add")
            change = VolumeChange::Arrival;
        else if (what == "remove")
            change = VolumeChange::Removal;
        else
            known = false;
        // A removed node is gone from the tree; its path comes with the event.
        const UdevProperties properties = PropertiesOf(device);
        const char* sysname = udev_device_get_sysname(device);
        const std::string name = sysname ? sysname : "";
        // Name and properties are already copied, so nothing below depends on the device.
        udev_device_unref(device);
        if (!known || name.empty() || !IsUsbDisk(properties))
            continue;
        const std::string& devpath = properties.at("DEVPATH");
        char letter = ' ';
        // A leaving disk is looked up only by its path in the letter table, with no system disk
        // test. A blank letter, for a disk that was never offered, ends the matter below.
        if (change == VolumeChange::Removal)
            letter = LeaveLetter(devpath);
        else if (!IsSystemDisk(name))
            letter = ArriveLetter(devpath);
        if (letter == ' ')
            continue;
        // Copied under the lock but called outside it, so a slow listener does not hold up others
        // that need mutex_.
        VolumeListener listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener)
            listener(change, LetterBit(letter));
    }
}

// Can be called again, or with no monitor running; it then only clears the listener. The order
// matters: wake the loop, join it, and only then close the descriptor it polls.
void UdevDeviceTree::StopMonitor()
{
    if (monitor_.joinable()) {
        // An eventfd takes writes of exactly eight bytes, hence the 64-bit value.
        const uint64_t one = 1;
        if (::write(stopFd_, &one, sizeof one) < 0) {
        }
        monitor_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    stopFd_ = -1;
    std::lock_guard lock(mutex_);
    listener_ = nullptr;
}

} // namespace velmira::linuxdev
