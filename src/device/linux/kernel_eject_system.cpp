// The system calls of the Linux eject.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "device/linux/linux_eject.h"
#include "device/linux/sg_io_transport.h"

namespace velmira::linuxdev {

namespace {

// Each method opens, acts and closes within one call, so the object keeps no state between calls;
// errors come back as errno values, which the eject sequence compares with EBUSY, ENOENT and
// others.
class KernelSystem final : public EjectSystem {
public:
    std::string ReadText(const std::filesystem::path& file) override
    {
        // A file that cannot be opened reads as empty text.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int Unmount(const std::string& mountPoint) override
    {
        // No lazy detach is asked for, so a mount in use fails with EBUSY, which starts the search
        // for its holder. UMOUNT_NOFOLLOW keeps a symbolic link at the mount point from being
        // followed.
        return ::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    }
    int Flush(const std::string& node) override
    {
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        // Kept at once, since the ioctl and close below may overwrite errno.
        int error = ::fsync(fd) == 0 ? 0 : errno;
        // Dropping the buffers needs CAP_SYS_ADMIN; the fsync is what counts.
        (void)::ioctl(fd, BLKFLSBUF, 0);
        ::close(fd);
        return error;
    }
    int StopUnit(const std::string& node) override
    {
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ScsiCommand command;
        command.cdb = {0x1B, 0, 0, 0, 0x02};  // START STOP UNIT: stop, eject the medium
        SgIoTransport transport;
        const bool ok = transport.Execute(static_cast<DeviceHandle>(fd), command);
        ::close(fd);
        // A disk that refuses the command may leave no errno; EIO then stands for the refusal, so
        // a failure never returns 0.
        return ok ? 0 : (command.systemError ? command.systemError : EIO);
    }
    int WriteAttribute(const std::filesystem::path& file, std::string_view value) override
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const ssize_t written = ::write(fd, value.data(), value.size());
        // A short write sets no errno, so it is reported as EIO.
        const int error = written == static_cast<ssize_t>(value.size()) ? 0 : (written < 0 ? errno : EIO);
        ::close(fd);
        return error;
    }
};

} // namespace

EjectSystem& KernelEjectSystem()
{
    // Made on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static KernelSystem system;
    return system;
}

} // namespace velmira::linuxdev
