#pragma once
#include "device/linux/sg_exchange.h"
#include "device/scsi_transport.h"

namespace velmira {

// Commands on the open disk node; the device handle is the file descriptor, opened by
// the device layer. On an sg node (/dev/sgN) each command is submitted and collected
// with its own deadline (sg_exchange.h); on a block device (/dev/sdX) it is one SG_IO
// call, where vendor commands need root or CAP_SYS_RAWIO.
class SgIoTransport final : public ScsiTransport {
public:
    bool Execute(DeviceHandle device, ScsiCommand& command) override;
    const char* Name() const override { return "SG_IO"; }

private:
    SgExchange exchange_;
};

} // namespace velmira
