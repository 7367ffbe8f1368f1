/*
 * Names what keeps a mount busy by searching a proc folder. FindMountHolder first looks in the
 * given mount table for a mount sitting on the busy one, then asks HeldBy about each process in
 * pid order and stops at the first hit. Links, descriptors and mappings are all reduced to paths
 * and tested with PathIsUnder. Whatever cannot be read is passed over, so an empty answer means
 * that no holder was seen, not that there is none.
 */
#include "device/linux/mount_holders.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmira::linuxdev {

namespace {

bool IsProcessDir(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> LinkTarget(const std::filesystem::path& link)
{
    std::error_code error;
    std::string target = std::filesystem::read_symlink(link, error).string();
    // The process may have ended since its folder was listed, or its links may be closed to this
    // user; either way the link is passed over.
    if (error)
        return std::nullopt;
    // The kernel adds this to the link of a file that was removed while open. Such a file still
    // holds the mount, and without the suffix the message shows its former path.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
        target.resize(target.size() - kDeleted.size());
    return target;
}

std::string ProcessName(const std::filesystem::path& dir)
{
    std::ifstream in(dir / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The path of a maps line: the sixth field to the end of the line.
std::optional<std::string> MappedPath(const std::string& line)
{
    std::istringstream fields(line);
    std::string skip;
    for (int i = 0; i < 5; ++i)
        if (!(fields >> skip))
            return std::nullopt;
    // The rest of the line is taken whole because a path may contain blanks: "/media/op/DISK/a
    // b.so" stays in one piece. Anonymous memory has no sixth field and "[heap]" does not start
    // with a slash, so both give nullopt.
    std::string path;
    std::getline(fields >> std::ws, path);
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    return path;
}

// What the process holds below the mount point, as the slot says it.
std::optional<std::string> HeldBy(const std::filesystem::path& dir, const std::string& mountPoint)
{
    // Tested before the open files, so a shell standing in the folder is reported as "working in".
    for (const char* link : {"cwd", "root"})
        if (const auto target = LinkTarget(dir / link); target && PathIsUnder(*target, mountPoint))
            return "working in " + *target;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir / "fd", error), end; !error && it != end; it.increment(error))
        if (const auto target = LinkTarget(it->path()); target && PathIsUnder(*target, mountPoint))
            return "using " + *target;
    std::ifstream maps(dir / "maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto path = MappedPath(line); path && PathIsUnder(*path, mountPoint))
            return "using " + *path;
    return std::nullopt;
}

} // namespace

std::optional<std::string> FindMountHolder(const std::filesystem::path& procRoot, const std::vector<MountEntry>& mounts,
                                           const MountEntry& busy)
{
    // A child mount names the busy one as its parent; an entry that is its own parent does not
    // count.
    for (const MountEntry& m : mounts)
        if (m.parentId == busy.id && m.id != busy.id)
            return "mount " + m.mountPoint;

    std::vector<std::filesystem::path> processes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(procRoot, error), end; !error && it != end; it.increment(error))
        if (IsProcessDir(it->path().filename().string()))
            processes.push_back(it->path());
    // Folder order is unspecified, so the pids are sorted by length, then by text, which is
    // numeric order without parsing: "99" comes before "100".
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) {
        const std::string x = a.filename().string(), y = b.filename().string();
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    for (const auto& dir : processes)
        if (const auto what = HeldBy(dir, busy.mountPoint))
            return "process " + dir.filename().string() + " (" + ProcessName(dir) + ") " + *what;
    return std::nullopt;
}

} // namespace velmira::linuxdev
