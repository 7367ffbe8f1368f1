#pragma once
#include "device/scsi_transport.h"

namespace velmira {

// SG_IO on the open block device (/dev/sdX). The device handle is the file descriptor,
// opened by the device layer. Vendor commands need root or CAP_SYS_RAWIO.
class SgIoTransport final : public ScsiTransport {
public:
    bool Execute(DeviceHandle device, ScsiCommand& command) override;
    const char* Name() const override { return "SG_IO"; }
};

} // namespace velmira
