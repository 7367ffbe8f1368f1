/*
 * Reads from sysfs how a disk relates to its partitions, holders, device numbers and USB device.
 * Units gathers the names stacked on a disk and UnitNumbers turns them into device numbers;
 * SystemUseOf compares the names with the swaps and the numbers with the mounts. Failed reads give
 * an empty or shorter result, or nullopt.
 */
#include "device/linux/block_sysfs.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace velmira::linuxdev {

namespace {

// A folder that cannot be opened gives an empty list, and an error midway keeps the names found so
// far. The order is plain string order, so sdc10 comes before sdc2.
std::vector<std::string> SortedNames(const std::filesystem::path& dir, bool (*keep)(const std::filesystem::directory_entry&))
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (keep(*it))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "1-2", "3-1.4.2": a USB device's name (bus, then ports from the root hub down).
bool IsUsbDeviceName(const std::string& name)
{
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == name.size())
        return false;
    // A separator must follow a digit and the name must end in one: "1-2.4" passes, while "1-2."
    // fails at the end and "1-2:1.0", an interface, fails at the colon.
    bool digitBefore = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if ((c == '.' && i > dash) || i == dash) {
            if (!digitBefore)
                return false;
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

} // namespace

std::optional<std::string> BlockSysfs::NameOf(DevNumber number) const
{
    std::error_code error;
    // The entry is a symbolic link whose target ends in the kernel name, so reading the link is
    // enough.
    const auto target = std::filesystem::read_symlink(
        root_ / "dev" / "block" / (std::to_string(number.major) + ":" + std::to_string(number.minor)), error);
    if (error || target.filename().empty())
        return std::nullopt;
    return target.filename().string();
}

std::optional<DevNumber> BlockSysfs::DeviceNumber(const std::string& name) const
{
    std::ifstream in(BlockDir(name) / "dev");
    std::string text;
    DevNumber number;
    if (!std::getline(in, text) || !ParseDevNumber(text, number))
        return std::nullopt;
    return number;
}

std::vector<std::string> BlockSysfs::Partitions(const std::string& disk) const
{
    return SortedNames(BlockDir(disk), [](const std::filesystem::directory_entry& e) {
        std::error_code error;
        // The kernel puts a "partition" file in partition folders, which keeps out other
        // subfolders such as "holders".
        return e.is_directory(error) && std::filesystem::exists(e.path() / "partition", error);
    });
}

std::vector<std::string> BlockSysfs::Holders(const std::string& name) const
{
    return SortedNames(BlockDir(name) / "holders", [](const std::filesystem::directory_entry&) { return true; });
}

std::vector<std::string> BlockSysfs::Units(const std::string& disk) const
{
    std::vector<std::string> units{disk};
    for (const std::string& partition : Partitions(disk))
        units.push_back(partition);
    std::set<std::string> seen(units.begin(), units.end());
    // The list grows while it is walked, so holders of holders are reached: sdc1 held by dm-0,
    // itself held by dm-1, adds both. The seen set keeps a holder of two partitions from entering
    // twice. The limit is tested between units, so one unit's holders can carry the list past 256.
    for (std::size_t i = 0; i < units.size() && units.size() < 256; ++i)
        for (const std::string& holder : Holders(units[i]))
            if (seen.insert(holder).second)
                units.push_back(holder);
    return units;
}

std::vector<DevNumber> BlockSysfs::UnitNumbers(const std::string& disk) const
{
    std::vector<DevNumber> numbers;
    for (const std::string& unit : Units(disk))
        if (const auto number = DeviceNumber(unit))
            numbers.push_back(*number);
    return numbers;
}

std::optional<std::filesystem::path> BlockSysfs::UsbDeviceOf(const std::string& disk) const
{
    std::error_code error;
    // The class/block entry is a link; only the resolved path has the USB device among its
    // parents.
    const std::filesystem::path device = std::filesystem::canonical(BlockDir(disk), error);
    if (error)
        return std::nullopt;
    // Walking upward, the nearest match wins: a disk behind a hub gives 1-2.4, not the hub 1-2.
    for (std::filesystem::path at = device.parent_path(); at.has_relative_path(); at = at.parent_path())
        if (IsUsbDeviceName(at.filename().string()))
            return at;
    return std::nullopt;
}

std::filesystem::path BlockSysfs::ScsiDeleteFile(const std::string& disk) const
{
    return BlockDir(disk) / "device" / "delete";
}

std::optional<std::string> SystemUseOf(const BlockSysfs& sysfs, const std::string& disk,
                                       const std::vector<MountEntry>& mounts, const std::vector<std::string>& swaps)
{
    const std::vector<std::string> units = sysfs.Units(disk);
    for (const std::string& swap : swaps) {
        // Units holds bare kernel names, so "/dev/sdc2" is cut to "sdc2" before the search.
        const std::string name = std::filesystem::path(swap).filename().string();
        if (std::find(units.begin(), units.end(), name) != units.end())
            return "swap on " + swap;
    }
    const std::vector<DevNumber> numbers = sysfs.UnitNumbers(disk);
    for (const MountEntry& m : mounts)
        if (IsSystemMountPoint(m.mountPoint) && std::find(numbers.begin(), numbers.end(), m.device) != numbers.end())
            return "system file system " + m.mountPoint;
    return std::nullopt;
}

} // namespace velmira::linuxdev
