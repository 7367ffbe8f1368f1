// The copy of a folder tree of this PC into a volume being built.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <limits>
#include <optional>
#include <vector>

#include "disk/directory_entries.h"
#include "disk/volume_builder.h"
#include "platform/log_format.h"

namespace velmira {

namespace fs = std::filesystem;

namespace {

// A file's bytes: mapped into the image, read only when the unit is written and verified,
// so the image holds none of them. Read serves volumes that read contents at once.
class FileContent final : public EntryContent {
public:
    FileContent(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    // The file is registered on the first call alone, and offset_ moves on by each piece, so the
    // pieces must be mapped in file order. The descriptor plays no part here: the image gets the
    // path and opens the file again when the sectors are read.
    bool MapInto(SectorImage& image, uint32_t sector, uint32_t bytes) override
    {
        if (!file_)
            file_ = image.AddSourceFile(path_);
        image.MapFile(sector, bytes, *file_, offset_);
        offset_ += bytes;
        return true;
    }
    bool Read(std::span<uint8_t> dst) override
    {
        // read may return fewer bytes than asked for, so the loop goes on until dst is full.
        // Successive calls continue from the descriptor's own position.
        std::size_t done = 0;
        while (done < dst.size()) {
            const ssize_t n = ::read(fd_, dst.data() + done, dst.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;  // an error, or the file got shorter
            done += std::size_t(n);
        }
        return true;
    }

private:
    int fd_;
    fs::path path_;
    std::optional<uint32_t> file_;
    uint64_t offset_ = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The text of errno (std::strerror is not safe on several threads).
std::string ErrnoText() { return std::generic_category().message(errno); }

// Compares whole path components, not characters: /a/bc is not inside /a/b, while /a/b/c and /a/b
// itself are. Both paths must be resolved already, since ".." and links are not followed here.
bool IsInside(const fs::path& path, const fs::path& folder)
{
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

const char* AddEntryFailure(AddEntryResult result)
{
    switch (result) {
    case AddEntryResult::NameExists:
        return "the short name is taken";
    case AddEntryResult::NoFreeSlot:
        return "the folder on the disk is full";
    case AddEntryResult::VolumeFull:
        return "the disk is full";
    case AddEntryResult::ReadFailed:
        return "the file could not be read";
    case AddEntryResult::Added:
        break;
    }
    return "";
}

} // namespace

class VolumeBuilder::FolderCopy {
public:
    FolderCopy(VolumeBuilder& builder, fs::path root)
        : builder_(builder), volume_(*builder.volume_), root_(std::move(root))
    {
    }

    // Copies the entries of `folder` (a resolved path inside the root) into the current
    // directory; rel is the folder's path relative to the root, for the log.
    void CopyTree(const fs::path& folder, const std::string& rel);

private:
    // For a link, Name stays the link's own name while Path and Folder describe its target, so the
    // copy appears under the name the user sees.
    struct Source {
        std::string Name;   // the entry's name in its folder
        fs::path Path;      // what to read: the entry itself or the target of its link
        bool Folder = false;
    };

    std::vector<Source> ListFolder(const fs::path& folder, const std::string& rel);
    bool AddPath(const Source& source, const std::string& rel, ShortName* added);
    void Fail(int code, const std::string& rel, const std::string& why);
    void Skip(const std::string& rel, const char* why);

    VolumeBuilder& builder_;
    FatVolume& volume_;
    fs::path root_;
    // Holds resolved paths, so a link's canonical target can be compared with them directly.
    std::vector<fs::path> active_;  // the folders being copied, outermost first
};

// Keeps the code of the first error and logs every one. It does not stop the copy: callers drop
// the entry at hand and go on with the next, and CopyFolder turns the kept code into its result.
void VolumeBuilder::FolderCopy::Fail(int code, const std::string& rel, const std::string& why)
{
    if (builder_.copyError_ == 0)
        builder_.copyError_ = code;
    if (builder_.log_)
        builder_.log_(StrPrintf("   ### Err: Copy error %d: %s: %s\r\n", code, rel.c_str(), why.c_str()));
}

// Leaves copyError_ alone, so a copy with nothing but skipped entries still counts as a success.
void VolumeBuilder::FolderCopy::Skip(const std::string& rel, const char* why)
{
    if (builder_.log_)
        builder_.log_(StrPrintf("   Skipped %s: %s\r\n", rel.c_str(), why));
}

// Sorts the entries of one folder into files and folders to copy, with links already resolved. An
// entry that fails or is skipped is left out and the rest are kept, but an error while listing
// gives up the whole folder, including names already read.
std::vector<VolumeBuilder::FolderCopy::Source> VolumeBuilder::FolderCopy::ListFolder(const fs::path& folder,
                                                                                     const std::string& rel)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        Fail(kCopyErrorRead, rel.empty() ? "." : rel, "the folder cannot be listed: " + ec.message());
        return {};
    }
    // Name order makes the volume the same whatever order the PC's file system keeps.
    std::sort(names.begin(), names.end());

    std::vector<Source> sources;
    for (const std::string& name : names) {
        const std::string entryRel = rel.empty() ? name : rel + "/" + name;
        const fs::path path = folder / name;
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and the checks on link targets
        // below would never run.
        if (::lstat(path.c_str(), &st) != 0) {
            Fail(kCopyErrorAttributes, entryRel, ErrnoText());
            continue;
        }
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            sources.push_back({name, path, S_ISDIR(st.st_mode)});
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            Skip(entryRel, "not a regular file or folder");
            continue;
        }
        // A link is copied as its target, but never reaches out of the copied folder.
        const fs::path target = fs::canonical(path, ec);
        if (ec || ::stat(target.c_str(), &st) != 0) {
            Skip(entryRel, "link whose target is missing");
            continue;
        }
        if (!IsInside(target, root_)) {
            Skip(entryRel, "link to a place outside the copied folder");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Catches loops: a link to the folder being listed or to one further out would make
            // CopyTree recurse without end. A link to a folder not being copied at the moment
            // passes, so that folder's contents can land on the volume more than once.
            if (std::find(active_.begin(), active_.end(), target) != active_.end()) {
                Skip(entryRel, "link back to a folder that contains it");
                continue;
            }
            sources.push_back({name, target, true});
        } else if (S_ISREG(st.st_mode)) {
            sources.push_back({name, target, false});
        } else {
            Skip(entryRel, "link to something other than a file or folder");
        }
    }
    return sources;
}

// Expects the volume's current directory to be the one that matches `folder`, and leaves it there
// on return. Files are added first, then each folder is added, entered, filled by recursion and
// left again.
void VolumeBuilder::FolderCopy::CopyTree(const fs::path& folder, const std::string& rel)
{
    // Must come before ListFolder, which checks link targets against active_; otherwise a link to
    // this very folder would be followed.
    active_.push_back(folder);
    const std::vector<Source> sources = ListFolder(folder, rel);
    auto relOf = [&](const Source& s) { return rel.empty() ? s.Name : rel + "/" + s.Name; };

    for (const Source& source : sources) {
        if (!source.Folder)
            AddPath(source, relOf(source), nullptr);
    }
    for (const Source& source : sources) {
        if (!source.Folder)
            continue;
        ShortName added;
        if (!AddPath(source, relOf(source), &added))
            continue;  // skipped with its whole subtree
        // Enters by the short name AddPath has just chosen, which is unique in this directory.
        if (!volume_.ChangeDirectory(std::string_view(added.data(), added.size()))) {
            Fail(kCopyErrorAddEntry, relOf(source), "the new folder cannot be found");
            continue;
        }
        CopyTree(source.Path, relOf(source));
        // Without the step back, the next sibling folder would be created inside this one.
        volume_.ChangeDirectory("..");
    }
    active_.pop_back();
}

// Adds one file or empty folder to the current directory. On success `added`, when given, receives
// the short name; on failure it is untouched, the reason has gone to Fail and the result is false.
bool VolumeBuilder::FolderCopy::AddPath(const Source& source, const std::string& rel, ShortName* added)
{
    struct stat st {};
    if (::stat(source.Path.c_str(), &st) != 0) {
        Fail(kCopyErrorAttributes, rel, ErrnoText());
        return false;
    }
    // Read afresh for each entry, so names taken by entries added just before are seen and two
    // long names that shorten alike get different aliases.
    const std::set<ShortName> taken = volume_.ShortNamesInCurrentDirectory();
    const std::optional<ShortName> alias =
        MakeShortAlias(source.Name, [&](const ShortName& name) { return taken.count(name) != 0; });
    if (!alias) {
        Fail(kCopyErrorAddEntry, rel, "no free short name");
        return false;
    }
    const std::u16string longName = LongNameFor(source.Name);
    const DosDateTime written = DosDateTimeLocal(st.st_mtime);

    AddEntryResult result;
    if (source.Folder) {
        result = volume_.AddEntry(*alias, longName, written, kAttrDirectory, nullptr, 0);
    } else {
        // Lives until the end of this block, so the descriptor is still open while AddEntry may
        // call content.Read.
        const Descriptor fd(::open(source.Path.c_str(), O_RDONLY | O_CLOEXEC));
        // fstat replaces the earlier result, so size and mode belong to the file actually opened,
        // even if the path was replaced in between.
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
            Fail(kCopyErrorRead, rel, ErrnoText());
            return false;
        }
        // The size field is 32 bits: 4294967295 bytes pass, while 4294967296 would become 0 in the
        // cast below.
        if (uint64_t(st.st_size) > std::numeric_limits<uint32_t>::max()) {
            Fail(kCopyErrorAddEntry, rel, "larger than a FAT file can be (4 GB - 1)");
            return false;
        }
        // The owner's write bit decides: mode 0644 gives archive alone, 0444 archive and
        // read-only.
        const uint8_t attributes = uint8_t(kAttrArchive | ((st.st_mode & S_IWUSR) == 0 ? kAttrReadOnly : 0));
        FileContent content(fd.get(), source.Path);
        result = volume_.AddEntry(*alias, longName, written, attributes, &content, uint32_t(st.st_size));
    }
    if (result != AddEntryResult::Added) {
        Fail(result == AddEntryResult::ReadFailed ? kCopyErrorRead : kCopyErrorAddEntry, rel, AddEntryFailure(result));
        return false;
    }
    if (added != nullptr)
        *added = *alias;
    return true;
}

// Returns true when no error was recorded. A missing path or one that is not a folder returns
// false with copyError_ still 0; after other errors, the entries that could be copied stay on the
// volume.
bool VolumeBuilder::CopyFolder(const fs::path& path)
{
    copyError_ = 0;
    std::error_code ec;
    // Resolving the root first lets IsInside and the loop check compare it with canonical link
    // targets.
    const fs::path root = fs::canonical(path, ec);
    if (ec || !fs::is_directory(root, ec)) {
        if (log_)
            log_(StrPrintf("   ### Err: Copy folder %s not found\r\n", path.c_str()));
        return false;
    }
    // CopyTree starts with an empty relative path, which stands for the volume's root directory,
    // wherever an earlier call left the current directory.
    volume_->ChangeDirectory("\\");
    FolderCopy(*this, root).CopyTree(root, "");
    volume_->ChangeDirectory("\\");
    return copyError_ == 0;
}

} // namespace velmira
