#pragma once
// The SG_IO request the Linux backend sends on a disk's block device. Built by a pure
// function so it can be checked without a disk.

#include <scsi/sg.h>

#include <array>
#include <cstdint>

#include "device/scsi_command.h"

namespace velmira {

struct SgIoRequest {
    sg_io_hdr_t header{};
    std::array<uint8_t, 12> cdb{};
    std::array<uint8_t, 18> sense{};
    std::array<uint8_t, 2> shortRead{};  // a 1-byte read moves two bytes, like the pass-through
};

// Fills `request` for `command`. The request points into itself and into the
// command's buffer, so it must not be moved after this call.
void BuildSgIoRequest(const ScsiCommand& command, SgIoRequest& request);

// Reads the outcome back into the command (status, sense, the one byte of a short
// read). True when the command completed with good status.
bool CompleteSgIoRequest(const SgIoRequest& request, ScsiCommand& command, int ioctlResult, int error);

} // namespace velmira
