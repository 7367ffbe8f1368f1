// The SG_IO request of the Linux backend, built and read back without a disk.

#include <gtest/gtest.h>

#include <cstring>

#include "device/linux/sg_io_request.h"
#include "device/scsi_commands.h"
#include "support/scsi_command_record.h"

namespace velmira {
namespace {

using test::Command;

// The one-byte mode read is the odd case: the caller asks for 1 byte, but the header must ask the
// device for 2.
TEST(SgIoRequest, CarriesTheSameBlockWithTheFourSecondTimeout)
{
    uint8_t data[512] = {};
    struct Case {
        ScsiCommand command;
        int direction;
        unsigned length;
    } cases[] = {
        {Command(TestUnitReadyCdb(), DataDirection::None, nullptr, 0), SG_DXFER_NONE, 0},
        {Command(Read10Cdb(9, 1), DataDirection::In, data, 512), SG_DXFER_FROM_DEV, 512},
        {Command(Write10Cdb(9, 1), DataDirection::Out, data, 512), SG_DXFER_TO_DEV, 512},
        {Command(ReadModeByteCdb(), DataDirection::In, data, 1), SG_DXFER_FROM_DEV, 2},
    };
    for (const auto& c : cases) {
        SgIoRequest r;
        BuildSgIoRequest(c.command, r);
        EXPECT_EQ(r.header.interface_id, 'S');
        EXPECT_EQ(r.header.cmd_len, 12);
        EXPECT_EQ(0, std::memcmp(r.header.cmdp, c.command.cdb.data(), 12));
        EXPECT_EQ(r.header.timeout, 4000u);
        EXPECT_EQ(r.header.dxfer_direction, c.direction);
        EXPECT_EQ(r.header.dxfer_len, c.length);
        EXPECT_EQ(r.header.mx_sb_len, 18);
        // Pointers are compared just for full sectors. The command without data has no buffer to
        // compare, and the one-byte read is not expected to land directly in the caller's memory.
        if (c.length == 512) {
            EXPECT_EQ(r.header.dxferp, data);
        }
    }
}

TEST(SgIoRequest, OutcomeIsReadBack)
{
    uint8_t byte = 0;
    ScsiCommand c = Command(ReadModeByteCdb(), DataDirection::In, &byte, 1);
    SgIoRequest r;
    BuildSgIoRequest(c, r);
    // Plays the kernel's part: the answer to a one-byte read arrives in the request's own short
    // buffer, and completion has to copy its first byte to the caller.
    r.shortRead[0] = 0x42;
    EXPECT_TRUE(CompleteSgIoRequest(r, c, 0, 0));
    EXPECT_EQ(byte, 0x42);
    // Status 0x02 is a check condition. With 18 sense bytes reported as written, completion must
    // fail and hand the sense on to the command.
    r.header.status = 0x02;
    r.header.sb_len_wr = 18;
    r.sense[2] = 0x05;
    EXPECT_FALSE(CompleteSgIoRequest(r, c, 0, 0));
    EXPECT_EQ(c.sense[2], 0x05);
    // The header still holds status 0x02 from the step before, so the systemError check is what
    // proves that a failed call's error number is recorded.
    EXPECT_FALSE(CompleteSgIoRequest(r, c, -1, 1));
    EXPECT_EQ(c.systemError, 1);
}

} // namespace
} // namespace velmira
