/*
 * Replaces whole files through a locked temporary file in the target's folder, and reads files
 * under a size limit. ReplaceFileAtomically writes, sets the mode, syncs, closes and renames, in
 * that order. RemoveStaleTemporaryFiles finds leftovers by their name pattern and deletes those
 * whose lock it can take. ReadWholeFile and CheckReadableFile share Refused, so both turn a file
 * away for the same reasons and in the same words.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmira {

namespace {

// A temporary file is named "." + the target's name + kTemporaryInfix + six characters
// that mkostemp picks.
constexpr std::string_view kTemporaryInfix = ".velmira-tmp-";
// mkostemp requires the pattern to end in six X characters, and IsTemporaryName counts back by the
// same number, so this cannot change alone.
constexpr std::size_t kRandomChars = 6;

bool IsTemporaryName(std::string_view name)
{
    // The shortest match has a dot, one character of target name, the 13-character infix and 6
    // random ones: 2 + 13 + 6 = 21. For ".a.velmira-tmp-Ab12Cd" the infix then starts at 21 - 6 -
    // 13 = 2.
    if (name.size() < 2 + kTemporaryInfix.size() + kRandomChars || name[0] != '.')
        return false;
    const std::size_t infix = name.size() - kRandomChars - kTemporaryInfix.size();
    return infix > 1 && name.substr(infix, kTemporaryInfix.size()) == kTemporaryInfix;
}

void SetError(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = what + ": " + std::strerror(err);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
// errno is left for the caller to report.
bool WriteAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is sure to survive a power loss only once the folder itself is flushed. An empty path
// means the target was named without a folder, hence ".".
void SyncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Why a file of this kind and size is not read, or nothing.
bool Refused(const struct stat& st, const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* error)
{
    if (!S_ISREG(st.st_mode)) {
        if (error)
            *error = path.string() + " is not a regular file";
        return true;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        if (error)
            *error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
        return true;
    }
    return false;
}

} // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error)
{
    const std::filesystem::path folder = target.parent_path();
    // The temporary file must share the target's folder because rename cannot cross file systems.
    // "cfg/a.ini" gives "cfg/.a.ini.velmira-tmp-XXXXXX".
    std::string pattern = (folder / std::string(".").append(target.filename().string()).append(kTemporaryInfix).append(kRandomChars, 'X')).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp overwrites the X characters in place, so it needs a writable, zero-terminated
    // buffer; the later rename and unlink use the name it left there.
    name.push_back('\0');

    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot create a temporary file beside " + target.string(), errno);
        return false;
    }
    // Held until the file is closed: it tells RemoveStaleTemporaryFiles this writer lives.
    ::flock(fd, LOCK_EX);
    struct stat old {};
    mode_t mode = S_IRUSR | S_IWUSR;
    if (::stat(target.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    // The sync has to come before the rename, or a crash could leave the target's name on a file
    // whose data never reached the disk. fchmod sets the exact bits, as the umask does not apply
    // to it.
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno.
    int err = errno;
    // close can report a write error that came late; it counts only if nothing failed earlier, so
    // the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(name.data(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        SetError(error, "cannot write " + target.string(), err);
        return false;
    }
    SyncFolder(folder);
    return true;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    // If the folder cannot be opened, the iterator starts at its end and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code entryEc;
        if (!IsTemporaryName(entry.path().filename().string()) || !entry.is_regular_file(entryEc))
            continue;
        // is_regular_file follows symbolic links, so O_NOFOLLOW is what keeps a link from being
        // opened here.
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // LOCK_NB makes flock fail at once when a writer holds the lock, and that file is then
        // left alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0)
            removed.push_back(entry.path());
        ::close(fd);
    }
    return removed;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string* error,
                                         std::uintmax_t maxBytes)
{
    // Opened without blocking, so a FIFO with no writer cannot hold the reader; only a
    // regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open " + path.string(), errno);
        return std::nullopt;
    }
    // Closes the descriptor on every return below; it is set up only after open has succeeded.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is given to another one meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, "cannot read " + path.string(), errno);
        return std::nullopt;
    }
    if (Refused(st, path, maxBytes, error))
        return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetError(error, "cannot read " + path.string(), errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Checked before appending, so the result never exceeds the limit: with maxBytes 100, 90
        // bytes held and 20 just read, 110 is refused.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {  // grew while being read
            // Puts the size seen so far into st so that Refused writes its usual message.
            st.st_size = static_cast<off_t>(bytes.size()) + n;
            Refused(st, path, maxBytes, error);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// stat needs no read permission on the file itself, so true speaks only of its kind and its size
// at this moment.
bool CheckReadableFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetError(error, "cannot open " + path.string(), errno);
        return false;
    }
    return !Refused(st, path, maxBytes, error);
}

} // namespace velmira
