#include "device/linux/sg_io_transport.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <memory>

#include "device/linux/sg_io_request.h"

namespace velmira {

bool SgIoTransport::Execute(DeviceHandle device, ScsiCommand& command)
{
    auto request = std::make_unique<SgIoRequest>();
    BuildSgIoRequest(command, *request);
    const int rc = ::ioctl(static_cast<int>(device), SG_IO, &request->header);
    return CompleteSgIoRequest(*request, command, rc, rc < 0 ? errno : 0);
}

} // namespace velmira
