/*
 * Checks the descriptor and string blobs written to FunctionFS by reading them back at fixed
 * offsets, then checks how class control requests are answered. The size assertions come first
 * because the later reads index straight into the vectors.
 */
#include "usbfront/usb_descriptors.h"

#include <gtest/gtest.h>

#include "platform/byte_order.h"

namespace velmira::usbfront {
namespace {

TEST(UsbDescriptors, FunctionFsBlobDescribesOneBulkOnlyInterfaceAtTwoSpeeds)
{
    const std::vector<uint8_t> blob = FunctionDescriptors();
    // Five 32-bit header words make 20 bytes, then each speed adds a 9-byte interface and two
    // 7-byte endpoint descriptors: 20 + 2 * 23 = 66.
    ASSERT_EQ(blob.size(), 20u + 2 * (9 + 7 + 7));
    EXPECT_EQ(Get32(&blob[0]), 3u);            // format 2
    EXPECT_EQ(Get32(&blob[4]), blob.size());   // its own length
    EXPECT_EQ(Get32(&blob[8]), 3u);            // full and high speed
    EXPECT_EQ(Get32(&blob[12]), 3u);
    EXPECT_EQ(Get32(&blob[16]), 3u);
    // The high-speed set starts right after the full-speed one, at 20 + 23 = 43. Only the bulk
    // packet size differs between the checks: 64 against 512.
    for (const auto& [offset, maxPacket] : {std::pair{20u, 64u}, std::pair{43u, 512u}}) {
        const uint8_t* interface = &blob[offset];
        EXPECT_EQ(interface[0], 9);
        EXPECT_EQ(interface[1], 4);
        EXPECT_EQ(interface[4], 2);     // endpoints
        EXPECT_EQ(interface[5], 0x08);  // mass storage
        EXPECT_EQ(interface[6], 0x06);  // SCSI transparent command set
        EXPECT_EQ(interface[7], 0x50);  // Bulk-Only Transport
        // The top bit of an endpoint address marks device to host, so 0x81 is the IN endpoint and
        // 0x02 the OUT one.
        const uint8_t* in = interface + 9;
        const uint8_t* out = in + 7;
        EXPECT_EQ(in[2], 0x81);  // first: FunctionFS names it ep1
        EXPECT_EQ(out[2], 0x02);
        for (const uint8_t* ep : {in, out}) {
            EXPECT_EQ(ep[1], 5);
            EXPECT_EQ(ep[3], 2);  // bulk
            EXPECT_EQ(Get16(ep + 4), maxPacket);
        }
    }
}

TEST(UsbDescriptors, StringBlob)
{
    const std::vector<uint8_t> blob = FunctionStrings("Disk");
    // Four header words, a 16-bit language code, then "Disk" with its terminating zero: 16 + 2 + 5
    // = 23.
    ASSERT_EQ(blob.size(), 16u + 2 + 5);
    EXPECT_EQ(Get32(&blob[0]), 2u);
    EXPECT_EQ(Get32(&blob[4]), blob.size());
    EXPECT_EQ(Get32(&blob[8]), 1u);
    EXPECT_EQ(Get32(&blob[12]), 1u);
    EXPECT_EQ(Get16(&blob[16]), 0x0409u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&blob[18])), "Disk");
}

TEST(UsbDescriptors, ClassRequests)
{
    // The first three Stall rows each alter one field of an accepted request, so matching the
    // request code alone is not enough.
    struct Case {
        ControlSetup setup;
        ControlAnswer answer;
    } cases[] = {
        {{0xA1, 0xFE, 0, 0, 1}, ControlAnswer::GetMaxLun},
        {{0x21, 0xFF, 0, 0, 0}, ControlAnswer::Reset},
        {{0xA1, 0xFE, 0, 0, 2}, ControlAnswer::Stall},  // wrong length
        {{0x21, 0xFF, 1, 0, 0}, ControlAnswer::Stall},  // wrong value
        {{0x21, 0xFE, 0, 0, 1}, ControlAnswer::Stall},  // Get Max LUN sent host to device
        {{0xC0, 0x01, 0, 0, 4}, ControlAnswer::Stall},  // a vendor request
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerControlRequest(c.setup), c.answer)
            << std::hex << int(c.setup.requestType) << " " << int(c.setup.request);
}

} // namespace
} // namespace velmira::usbfront
