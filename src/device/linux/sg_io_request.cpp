/*
 * Translates between the station's ScsiCommand and the kernel's sg header. BuildSgIoRequest fills
 * the header before the command is sent, and CompleteSgIoRequest brings status, sense and error
 * back afterwards. Both must get the same request, which holds the buffers the header points to.
 */
#include "device/linux/sg_io_request.h"

#include <cstring>

namespace velmira {

void BuildSgIoRequest(const ScsiCommand& command, SgIoRequest& request)
{
    // Clears an earlier use first. The pointers set below lead into `request`, so it must not be
    // moved or copied before completion.
    request = SgIoRequest{};
    std::memcpy(request.cdb.data(), command.cdb.data(), request.cdb.size());
    sg_io_hdr_t& h = request.header;
    h.interface_id = 'S';
    h.cmdp = request.cdb.data();
    h.cmd_len = static_cast<unsigned char>(request.cdb.size());
    h.sbp = request.sense.data();
    h.mx_sb_len = static_cast<unsigned char>(request.sense.size());
    h.timeout = command.timeoutMs;
    // A length of 0 counts as no data phase whatever the direction says.
    const bool hasData = command.length != 0 && command.direction != DataDirection::None;
    if (!hasData) {
        h.dxfer_direction = SG_DXFER_NONE;
        return;
    }
    h.dxfer_direction = command.direction == DataDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    // A one-byte read asks for all of shortRead instead; its first byte reaches the caller on
    // completion.
    if (command.length == 1 && command.direction == DataDirection::In) {
        h.dxferp = request.shortRead.data();
        h.dxfer_len = static_cast<unsigned>(request.shortRead.size());
    } else {
        h.dxferp = command.data;
        h.dxfer_len = command.length;
    }
}

bool CompleteSgIoRequest(const SgIoRequest& request, ScsiCommand& command, int ioctlResult, int error)
{
    const sg_io_hdr_t& h = request.header;
    // The call itself failed, so the header holds no answer and the command's status and sense
    // stay untouched.
    if (ioctlResult < 0) {
        command.systemError = error;
        return false;
    }
    command.scsiStatus = h.status;
    command.senseLength = h.sb_len_wr;
    std::memcpy(command.sense.data(), request.sense.data(), command.sense.size());
    command.timedOut = (h.host_status == 0x03);  // DID_TIME_OUT
    // Status and sense are already copied, so a refused command, such as status 0x02 (CHECK
    // CONDITION), returns false with its reason and leaves systemError alone.
    if ((h.info & SG_INFO_OK_MASK) != SG_INFO_OK || h.status != 0 || h.host_status != 0 || h.driver_status != 0)
        return false;
    if (h.dxferp == request.shortRead.data())
        command.data[0] = request.shortRead[0];
    return true;
}

} // namespace velmira
