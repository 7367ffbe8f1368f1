/*
 * Sends one SCSI command on an open descriptor by one of two routes, chosen from what fstat says
 * the descriptor is. An sg character node goes to the exchange, which drives it through a small
 * adapter over write, read and poll. Anything else, or an sg node that refuses forced pack ids,
 * gets a single SG_IO call. The adapter borrows the descriptor and does not close it.
 */
#include "device/linux/sg_io_transport.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "device/linux/generic_node.h"
#include "device/linux/sg_io_request.h"

namespace velmira {

namespace {

class FileSgNode final : public SgNode {
public:
    FileSgNode(int fd, const struct stat& info)
        : fd_(fd), identity_(static_cast<uint64_t>(info.st_rdev) << 32 ^ static_cast<uint64_t>(info.st_ino))
    {
    }
    int Submit(sg_io_hdr_t& header) override
    {
        return ::write(fd_, &header, sizeof header) == static_cast<ssize_t>(sizeof header) ? 0 : errno;
    }
    int Collect(sg_io_hdr_t& header) override
    {
        return ::read(fd_, &header, sizeof header) == static_cast<ssize_t>(sizeof header) ? 0 : errno;
    }
    // Returns alike on data, on timeout and on a signal, so it is Collect that tells whether a
    // reply is there.
    void Wait(int ms) override
    {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, ms);
    }
    uint64_t Identity() const override { return identity_; }

private:
    int fd_;
    uint64_t identity_;
};

} // namespace

bool SgIoTransport::Execute(DeviceHandle device, ScsiCommand& command)
{
    const int fd = static_cast<int>(device);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == linuxdev::kScsiGenericMajor) {
        // Each request is collected by its own pack id (the handle may be shared by a
        // job and the arrival tick); the node is opened non-blocking by the device tree.
        int one = 1;
        if (::ioctl(fd, SG_SET_FORCE_PACK_ID, &one) == 0) {
            FileSgNode node(fd, info);
            return exchange_.Run(node, command);
        }
    }
    // On the heap, so it keeps one address while its header points into itself.
    auto request = std::make_unique<SgIoRequest>();
    BuildSgIoRequest(command, *request);
    const int rc = ::ioctl(fd, SG_IO, &request->header);
    return CompleteSgIoRequest(*request, command, rc, rc < 0 ? errno : 0);
}

} // namespace velmira
