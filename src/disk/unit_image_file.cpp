/*
 * Writes a builder's image to a ".part" file beside the target, then sizes, syncs and closes it
 * before renaming it over the target. The first failure is kept in one string; the later steps
 * except close are skipped, and the temporary file is removed.
 */
#include "disk/unit_image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmira {

namespace {

bool AllZero(const uint8_t* bytes, std::size_t length)
{
    // Comparing the bytes with themselves shifted by one shows that all equal the first, which is
    // zero.
    return length == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0);
}

} // namespace

bool SaveUnitImage(const VolumeBuilder& builder, const std::filesystem::path& file, std::string* error)
{
    const std::filesystem::path temporary = file.string() + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + temporary.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    std::string failure;
    const bool walked = builder.ForEachRun(2048, [&](uint32_t sector, uint32_t count, const uint8_t* bytes) {
        const std::size_t length = std::size_t(count) * kSectorBytes;
        if (AllZero(bytes, length))
            return true;  // stays a hole
        std::size_t done = 0;
        while (done < length) {
            // Widening sector before multiplying keeps offsets beyond 4 GB from wrapping. A short
            // write continues from done.
            const ssize_t n = ::pwrite(fd, bytes + done, length - done, off_t(sector) * kSectorBytes + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so it is reported as a full disk instead of
                // being retried forever.
                failure = std::generic_category().message(n < 0 ? errno : ENOSPC);
                return false;
            }
            done += std::size_t(n);
        }
        return true;
    });
    // A copied file that can no longer be read leaves the image incomplete.
    if (!walked && failure.empty())
        failure = builder.Volume().Image().SourceFailure();
    const off_t unitBytes = off_t(builder.Volume().TotalSectors()) * kSectorBytes;
    // Skipped zero runs may lie at the end, so the size has to be set explicitly.
    if (failure.empty() && ::ftruncate(fd, unitBytes) != 0)
        failure = std::generic_category().message(errno);
    // Syncing before the rename keeps the final name from pointing at data that has not reached
    // the disk.
    if (failure.empty() && ::fsync(fd) != 0)
        failure = std::generic_category().message(errno);
    if (::close(fd) != 0 && failure.empty())
        failure = std::generic_category().message(errno);
    if (failure.empty() && ::rename(temporary.c_str(), file.c_str()) != 0)
        failure = std::generic_category().message(errno);
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        *error = "cannot write " + file.string() + ": " + failure;
        return false;
    }
    return true;
}

} // namespace velmira
