#pragma once
// The SCSI generic node (/dev/sgN) of a disk's block device, and what a process needs
// to send vendor commands through it. The station sends its
// commands there: SG_IO on the sg node keeps the command's own time-out (on the block
// device a hung command came back only after the block layer's longer handling), and
// opening or closing it sends the disk nothing (the block device of a removable disk
// sends PREVENT/ALLOW MEDIUM REMOVAL on each).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmira::linuxdev {

// "/dev/sgN" for "/dev/sdX" from <sysfsRoot>/class/block/sdX/device/scsi_generic/, or
// empty when the sg driver has no node for it (module sg not loaded).
std::string GenericNodeOf(std::string_view blockNode, const std::filesystem::path& sysfsRoot = "/sys");

// The block device (major, minor) an sg node's SCSI device has, from
// <sysfsRoot>/dev/char/<major>:<minor>/device/block/*/dev; nullopt without one.
std::optional<std::pair<unsigned, unsigned>> BlockDeviceOfGeneric(unsigned major, unsigned minor,
                                                                  const std::filesystem::path& sysfsRoot = "/sys");
inline constexpr unsigned kScsiGenericMajor = 21;

// What keeps this process from sending the vendor commands, said once at start-up, or
// empty. Through a disk's sg node any process that may open it for reading and writing
// sends every command; through the block device only root or CAP_SYS_RAWIO may send
// vendor commands. `privileged`: root or CAP_SYS_RAWIO; `genericDriver`: the sg driver
// is loaded; `closedNode`: an sg node this process may not open for reading and
// writing (empty when it may open them all).
std::string DiskAccessProblem(bool privileged, bool genericDriver, std::string_view closedNode);

// The texts: a process that may not open the sg nodes; one without CAP_SYS_RAWIO that
// has only the block devices.
std::string GenericNodeProblemText(std::string_view node);
std::string RawIoProblemText();

} // namespace velmira::linuxdev
