/*
 * Translates a command record into one flat buffer for the Windows pass-through call and carries
 * the outcome back. The build step fills header, data and both call sizes; after the call, the
 * completion step needs the same request and command, since it reads status and data from the
 * buffer.
 */
#include "device/windows/pass_through_request.h"

#include <cstring>

#include "platform/byte_order.h"

namespace velmira {


PassThroughRequest BuildPassThroughRequest(const ScsiCommand& command)
{
    PassThroughRequest request;
    // Zeroing the whole buffer also sets the header fields not written below, among them the sense
    // length and the address bytes.
    request.buffer.assign(kPassThroughDataOffset + kMaxDataPhase, 0);
    uint8_t* header = request.buffer.data();
    const uint32_t length = command.length;
    const bool in = length != 0 && command.direction == DataDirection::In;
    const bool out = length != 0 && command.direction == DataDirection::Out;
    if (out)
        std::memcpy(header + kPassThroughDataOffset, command.data, length);
    request.transferLength = length == 1 ? 2 : length;
    Put16(header + 0, kPassThroughHeaderSize);
    header[6] = 12;
    header[8] = in ? 1 : 0;
    Put32(header + 12, request.transferLength);
    // The header counts whole seconds: 4000 ms becomes 4.
    Put32(header + 16, command.timeoutMs / 1000);
    Put32(header + 20, kPassThroughDataOffset);
    std::memcpy(header + 28, command.cdb.data(), command.cdb.size());
    if (in) {
        request.inSize = kPassThroughHeaderSize;
        // An 18-byte read may return 48 + 18 = 66 bytes.
        request.outSize = request.transferLength + kPassThroughDataOffset;
    } else if (out) {
        request.inSize = request.transferLength + kPassThroughDataOffset;
        request.outSize = kPassThroughHeaderSize;
    } else {
        request.inSize = kPassThroughHeaderSize;
        request.outSize = kPassThroughHeaderSize;
    }
    return request;
}

bool CompletePassThroughRequest(const PassThroughRequest& request, ScsiCommand& command, bool callSucceeded)
{
    command.scsiStatus = request.buffer[2];
    if (!callSucceeded || command.scsiStatus != 0)
        return false;
    // Copies the caller's length, not transferLength, so a one-byte destination is not overrun by
    // the two bytes transferred.
    if (command.length != 0 && command.direction == DataDirection::In)
        std::memcpy(command.data, request.buffer.data() + kPassThroughDataOffset, command.length);
    return true;
}

} // namespace velmira
