#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace velmira {

namespace {

// A temporary file is named "." + the target's name + kTemporaryInfix + six characters
// that mkostemp picks.
constexpr std::string_view kTemporaryInfix = ".velmira-tmp-";
constexpr std::size_t kRandomChars = 6;

bool IsTemporaryName(std::string_view name)
{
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

void SyncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error)
{
    const std::filesystem::path folder = target.parent_path();
    std::string pattern = (folder / std::string(".").append(target.filename().string()).append(kTemporaryInfix).append(kRandomChars, 'X')).string();
    std::vector<char> name(pattern.begin(), pattern.end());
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

    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = errno;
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
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code entryEc;
        if (!IsTemporaryName(entry.path().filename().string()) || !entry.is_regular_file(entryEc))
            continue;
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(entry.path().c_str()) == 0)
            removed.push_back(entry.path());
        ::close(fd);
    }
    return removed;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace velmira
