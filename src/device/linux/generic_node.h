#pragma once
// The SCSI generic node (/dev/sgN) of a disk's block device. The station sends its
// commands there: SG_IO on the sg node keeps the command's own time-out (on the block
// device a hung command came back only after the block layer's longer handling), and
// opening or closing it sends the disk nothing (the block device of a removable disk
// sends PREVENT/ALLOW MEDIUM REMOVAL on each).

#include <filesystem>
#include <string>
#include <string_view>

namespace velmira::linuxdev {

// "/dev/sgN" for "/dev/sdX" from <sysfsRoot>/class/block/sdX/device/scsi_generic/, or
// empty when the sg driver has no node for it (module sg not loaded).
std::string GenericNodeOf(std::string_view blockNode, const std::filesystem::path& sysfsRoot = "/sys");

} // namespace velmira::linuxdev
