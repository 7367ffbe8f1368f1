#pragma once
// Who keeps a mounted file system from being let go: another mount on top of it, or
// a process with a file open below it, its working folder or root there, or a file
// there mapped into its memory. Read from a proc folder ("/proc" on a system, a
// captured copy in tests): <pid>/fd/*, cwd, root (links), maps and comm.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/linux/mount_table.h"

namespace velmira::linuxdev {

// The first holder found, as the slot shows it: "mount /media/op/DISK/sub",
// "process 4242 (bash) using /media/op/DISK/a.txt", "process 4242 (bash) working in
// /media/op/DISK". nullopt when none can be seen (another user's processes are out of
// sight without root).
std::optional<std::string> FindMountHolder(const std::filesystem::path& procRoot, const std::vector<MountEntry>& mounts,
                                           const MountEntry& busy);

} // namespace velmira::linuxdev
