/*
 * Builds the two byte blobs that FunctionFS parses on ep0 and sorts control requests into the
 * answers the port can give. Each blob starts with a magic number and its total length; the length
 * is written as zero and patched once the blob is complete. The functions keep no state, so the
 * port may call them whenever it needs them.
 */
#include "usbfront/usb_descriptors.h"

#include "platform/byte_order.h"

namespace velmira::usbfront {

namespace {

// FunctionFS blob headers (linux/usb/functionfs.h).
constexpr uint32_t kDescriptorsMagicV2 = 3;
constexpr uint32_t kStringsMagic = 2;
// These flags announce which descriptor sets follow; the counts and the sets must then come in the
// same order, full speed first.
constexpr uint32_t kHasFullSpeed = 1;
constexpr uint32_t kHasHighSpeed = 2;

constexpr uint8_t kMassStorageClass = 0x08;
constexpr uint8_t kScsiTransparent = 0x06;
constexpr uint8_t kBulkOnly = 0x50;
// Bit 7 of an endpoint address is the direction: 0x81 is IN endpoint 1, 0x02 is OUT endpoint 2.
constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;

constexpr uint8_t kGetMaxLun = 0xFE;
constexpr uint8_t kMassStorageReset = 0xFF;
constexpr uint8_t kClassInterfaceIn = 0xA1;   // device to host, class, interface
constexpr uint8_t kClassInterfaceOut = 0x21;  // host to device, class, interface

void AppendInterfaceAndEndpoints(std::vector<uint8_t>& out, uint16_t maxPacket)
{
    // Each descriptor begins with its own length and type, so the array size and the first byte
    // must change together.
    const uint8_t interface[9] = {9, 4, 0, 0, 2, kMassStorageClass, kScsiTransparent, kBulkOnly, 1};
    out.insert(out.end(), interface, interface + sizeof interface);
    for (const uint8_t address : {kBulkIn, kBulkOut}) {
        // The packet size goes low byte first: 512 is sent as 00 02, 64 as 40 00.
        const uint8_t endpoint[7] = {7, 5, address, 2, static_cast<uint8_t>(maxPacket & 0xFF),
                                     static_cast<uint8_t>(maxPacket >> 8), 0};
        out.insert(out.end(), endpoint, endpoint + sizeof endpoint);
    }
}

void Append32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    Put32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

std::vector<uint8_t> FunctionDescriptors()
{
    std::vector<uint8_t> out;
    Append32(out, kDescriptorsMagicV2);
    Append32(out, 0);  // length, set below
    Append32(out, kHasFullSpeed | kHasHighSpeed);
    // Three is one interface plus two endpoints, so it must follow any change to
    // AppendInterfaceAndEndpoints.
    Append32(out, 3);  // full-speed descriptors
    Append32(out, 3);  // high-speed descriptors
    AppendInterfaceAndEndpoints(out, 64);
    AppendInterfaceAndEndpoints(out, 512);
    // The length covers the header too: 20 bytes plus two sets of 9 + 7 + 7 make 66.
    Put32(out.data() + 4, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> FunctionStrings(const std::string& interfaceName)
{
    std::vector<uint8_t> out;
    Append32(out, kStringsMagic);
    Append32(out, 0);
    Append32(out, 1);  // strings per language
    Append32(out, 1);  // languages
    out.push_back(0x09);  // 0x0409, US English
    out.push_back(0x04);
    out.insert(out.end(), interfaceName.begin(), interfaceName.end());
    out.push_back(0);
    // For the name "disk" this is 16 header bytes, 2 for the language, 4 for the text and 1
    // terminator: 23.
    Put32(out.data() + 4, static_cast<uint32_t>(out.size()));
    return out;
}

// Type, request, value and length must all match, so a Get Max LUN request asking for 2 bytes is
// stalled like an unknown one.
ControlAnswer AnswerControlRequest(const ControlSetup& setup)
{
    if (setup.requestType == kClassInterfaceIn && setup.request == kGetMaxLun && setup.value == 0 &&
        setup.length == 1)
        return ControlAnswer::GetMaxLun;
    if (setup.requestType == kClassInterfaceOut && setup.request == kMassStorageReset && setup.value == 0 &&
        setup.length == 0)
        return ControlAnswer::Reset;
    return ControlAnswer::Stall;
}

} // namespace velmira::usbfront
