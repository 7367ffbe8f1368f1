/*
 * Checks the byte layout of the Windows pass-through request and the choice of transport by
 * Windows version. Requests are built from commands and inspected as raw bytes at fixed offsets,
 * then completed by hand-editing the buffer as a driver would. The version table is separate and
 * needs no request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/os_class.h"
#include "device/scsi_commands.h"
#include "device/windows/pass_through_request.h"
#include "support/scsi_command_record.h"

namespace velmira {
namespace {

// The top byte is widened to unsigned before its shift, since a value of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

using test::Command;

// Data starts at offset 48, after a 44-byte header and padding. Sizes follow the direction: a
// 512-byte write sends 48 + 512 = 560 bytes and gets 44 back, a read does the reverse. The
// one-byte read transfers 2 bytes, so its output size is 48 + 2 = 50.
TEST(PassThroughRequest, HeaderBytesAndSizes)
{
    uint8_t data[512];
    // Neighbouring bytes differ in this pattern, so data copied to a shifted offset would not
    // compare equal.
    for (int i = 0; i < 512; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        const char* name;
        ScsiCommand command;
        uint8_t dataIn;
        uint32_t transfer, inSize, outSize;
    } cases[] = {
        {"no data", Command(TestUnitReadyCdb(), DataDirection::None, nullptr, 0), 0, 0, 44, 44},
        {"data in", Command(Read10Cdb(5, 1), DataDirection::In, data, 512), 1, 512, 44, 560},
        {"data out", Command(Write10Cdb(5, 1), DataDirection::Out, data, 512), 0, 512, 560, 44},
        {"one byte in", Command(ReadModeByteCdb(), DataDirection::In, data, 1), 1, 2, 44, 50},
    };
    for (const auto& c : cases) {
        const PassThroughRequest r = BuildPassThroughRequest(c.command);
        const auto& b = r.buffer;
        ASSERT_EQ(b.size(), 48u + 65540u) << c.name;
        EXPECT_EQ(b[0] | b[1] << 8, 44) << c.name;
        for (int i = 2; i <= 5; ++i)
            EXPECT_EQ(b[i], 0) << c.name << " byte " << i;
        EXPECT_EQ(b[6], 12) << c.name;
        EXPECT_EQ(b[7], 0) << c.name;
        EXPECT_EQ(b[8], c.dataIn) << c.name;
        EXPECT_EQ(Le32(b, 12), c.transfer) << c.name;
        EXPECT_EQ(Le32(b, 16), 4u) << c.name;
        EXPECT_EQ(Le32(b, 20), 48u) << c.name;
        EXPECT_EQ(Le32(b, 24), 0u) << c.name;
        EXPECT_EQ(0, std::memcmp(&b[28], c.command.cdb.data(), 12)) << c.name;
        EXPECT_EQ(r.inSize, c.inSize) << c.name;
        EXPECT_EQ(r.outSize, c.outSize) << c.name;
    }
    const PassThroughRequest out = BuildPassThroughRequest(cases[2].command);
    EXPECT_EQ(0, std::memcmp(out.buffer.data() + 48, data, 512));
    // A read must not carry the caller's old buffer contents to the driver, so everything from the
    // data offset on has to be zero.
    const PassThroughRequest in = BuildPassThroughRequest(cases[1].command);
    for (std::size_t i = 48; i < in.buffer.size(); ++i)
        ASSERT_EQ(in.buffer[i], 0);
}

TEST(PassThroughRequest, OneByteReadReturnsExactlyOneByte)
{
    uint8_t caller[2] = {0x11, 0x22};
    ScsiCommand c = Command(ReadModeByteCdb(), DataDirection::In, caller, 1);
    PassThroughRequest r = BuildPassThroughRequest(c);
    // Two bytes come back, but the caller asked for one: the second must be dropped and caller[1]
    // keep its 0x22.
    r.buffer[48] = 0x5A;
    r.buffer[49] = 0x6B;
    EXPECT_TRUE(CompletePassThroughRequest(r, c, true));
    EXPECT_EQ(caller[0], 0x5A);
    EXPECT_EQ(caller[1], 0x22);
    r.buffer[2] = 2; // check condition
    EXPECT_FALSE(CompletePassThroughRequest(r, c, true));
    // With the status cleared again, the false argument alone has to make completion fail.
    r.buffer[2] = 0;
    EXPECT_FALSE(CompletePassThroughRequest(r, c, false));
}

// Class 0 stands for versions that are not recognised, and it includes 5.2 although 5.1 and 6.1 on
// either side have classes. Pass-through is expected for classes 2, 4 and 5 only, so a class added
// later needs a decision in UsesPassThrough too.
TEST(OsClass, ClassesAndMechanism)
{
    struct Case {
        OsFamily family;
        int major, minor, expected;
        bool passThrough;
    } cases[] = {
        {OsFamily::Windows95, 4, 10, 1, false}, {OsFamily::Windows95, 4, 90, 3, false},
        {OsFamily::Windows95, 4, 0, 0, false},  {OsFamily::WindowsNT, 5, 0, 2, true},
        {OsFamily::WindowsNT, 5, 1, 4, true},   {OsFamily::WindowsNT, 5, 2, 0, false},
        {OsFamily::WindowsNT, 6, 1, 5, true},   {OsFamily::WindowsNT, 10, 0, 5, true},
        {OsFamily::WindowsNT, 4, 0, 0, false},  {OsFamily::Other, 6, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyOs(c.family, c.major, c.minor), c.expected) << c.major << "." << c.minor;
        EXPECT_EQ(UsesPassThrough(ClassifyOs(c.family, c.major, c.minor)), c.passThrough);
    }
}

} // namespace
} // namespace velmira
