/*
 * Converts both wrappers between packed bytes and plain values at fixed offsets, so neither struct
 * padding nor the machine's own byte order affects the wire format. ParseCbw masks the fields it
 * reads, while the two builders write the values exactly as given.
 */
#include "usbfront/bot_wrappers.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace velmira::usbfront {

std::optional<CommandBlockWrapper> ParseCbw(std::span<const uint8_t> bytes)
{
    // The size is tested first, so a short transfer is rejected before Get32 or the fixed offsets
    // below can read past its end.
    if (bytes.size() != kCbwSize || Get32(bytes.data()) != kCbwSignature)
        return std::nullopt;
    CommandBlockWrapper cbw;
    cbw.tag = Get32(bytes.data() + 4);
    cbw.dataLength = Get32(bytes.data() + 8);
    cbw.dataIn = (bytes[12] & 0x80) != 0;
    cbw.lun = bytes[13] & 0x0F;
    // A length byte of 0x2A yields 10, but 0 and 17..31 pass as well, so the 1..16 range is left
    // for the caller to check.
    cbw.cdbLength = bytes[14] & 0x1F;
    std::copy_n(bytes.data() + 15, 16, cbw.cdb.begin());
    return cbw;
}

std::array<uint8_t, kCswSize> BuildCsw(uint32_t tag, uint32_t residue, CswStatus status)
{
    std::array<uint8_t, kCswSize> csw{};
    Put32(csw.data(), kCswSignature);
    Put32(csw.data() + 4, tag);
    Put32(csw.data() + 8, residue);
    csw[12] = static_cast<uint8_t>(status);
    return csw;
}

std::array<uint8_t, kCbwSize> BuildCbw(const CommandBlockWrapper& cbw)
{
    std::array<uint8_t, kCbwSize> bytes{};
    Put32(bytes.data(), kCbwSignature);
    Put32(bytes.data() + 4, cbw.tag);
    Put32(bytes.data() + 8, cbw.dataLength);
    bytes[12] = cbw.dataIn ? 0x80 : 0x00;
    bytes[13] = cbw.lun;
    bytes[14] = cbw.cdbLength;
    std::copy(cbw.cdb.begin(), cbw.cdb.end(), bytes.begin() + 15);
    return bytes;
}

} // namespace velmira::usbfront
