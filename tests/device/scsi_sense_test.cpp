/*
 * Checks how raw sense bytes from a SCSI command are decoded and turned into text for a failure
 * message. One table feeds byte records to ReadSense and compares the decoded fields, the next
 * test maps key numbers to names, and the last one follows both into DescribeCommandFailure, where
 * status, sense, system error, time-out and backend note are joined in that order. The tests share
 * no state.
 */
#include "device/scsi_sense.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace velmira {
namespace {

// Fixed records (0x70, 0x71) hold the key in the low four bits of byte 2 and ASC/ASCQ in bytes 12
// and 13; descriptor records (0x72, 0x73) hold them in bytes 1, 2 and 3. The odd code of each pair
// means deferred. Flag bits are masked off: 0xF0 reads as 0x70, and 0x85 as key 0x5. An additional
// length of 4 ends the record at 8 + 4 = 12 bytes, so ASC stays 0 although the vector holds 0x3A
// there.
TEST(ScsiSense, FixedAndDescriptorRecords)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SenseData expected;
    } cases[] = {
        {"fixed, medium error",
         {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0},
         {true, false, false, 0x3, 0x11, 0x00}},
        {"fixed with the valid bit and a filemark bit beside the key",
         {0xF0, 0, 0x85, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00},
         {true, false, false, 0x5, 0x24, 0x00}},
        {"fixed, deferred", {0x71, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0x01}, {true, false, true, 0x4, 0x44, 0x01}},
        {"fixed whose additional length stops before ASC",
         {0x70, 0, 0x02, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0x3A, 0x01},
         {true, false, false, 0x2, 0, 0}},
        {"fixed cut short after the key", {0x70, 0, 0x06}, {true, false, false, 0x6, 0, 0}},
        {"descriptor, not ready / medium not present", {0x72, 0x02, 0x3A, 0x00, 0, 0, 0, 0}, {true, true, false, 0x2, 0x3A, 0x00}},
        {"descriptor, deferred", {0x73, 0x0B, 0x47, 0x03}, {true, true, true, 0xB, 0x47, 0x03}},
        {"descriptor cut short", {0x72, 0x01}, {true, true, false, 0x1, 0, 0}},
        {"unknown response code", {0x7F, 0x03, 0x11, 0x00}, {}},
        {"all zero", std::vector<uint8_t>(18, 0), {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        const SenseData s = ReadSense(c.bytes);
        EXPECT_EQ(s.valid, c.expected.valid) << c.what;
        EXPECT_EQ(s.descriptor, c.expected.descriptor) << c.what;
        EXPECT_EQ(s.deferred, c.expected.deferred) << c.what;
        EXPECT_EQ(s.key, c.expected.key) << c.what;
        EXPECT_EQ(s.asc, c.expected.asc) << c.what;
        EXPECT_EQ(s.ascq, c.expected.ascq) << c.what;
    }
}

TEST(ScsiSense, KeyNames)
{
    EXPECT_STREQ(SenseKeyName(0x0), "NO SENSE");
    EXPECT_STREQ(SenseKeyName(0x3), "MEDIUM ERROR");
    EXPECT_STREQ(SenseKeyName(0x5), "ILLEGAL REQUEST");
    EXPECT_STREQ(SenseKeyName(0xE), "MISCOMPARE");
    // A reserved key inside the four-bit range and a value just past it give the same name, so the
    // lookup must not index beyond its 16 keys.
    EXPECT_STREQ(SenseKeyName(0xC), "RESERVED");
    EXPECT_STREQ(SenseKeyName(0x10), "RESERVED");
}

TEST(ScsiSense, FailureAccountNamesWhatCameBack)
{
    ScsiCommand check;
    check.scsiStatus = 0x02;
    check.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00};
    check.senseLength = 18;
    EXPECT_EQ(DescribeCommandFailure(check), "status 0x02, sense key 0x3 (MEDIUM ERROR), ASC/ASCQ 0x11/0x00");

    // Sense bytes beyond the length the backend gave are not read.
    check.senseLength = 0;
    EXPECT_EQ(DescribeCommandFailure(check), "status 0x02");

    ScsiCommand gone;
    gone.systemError = ENODEV;
    gone.backendNote = "the disk left the bus";
    // The message text comes from the same system category at run time, because its wording
    // differs between platforms.
    EXPECT_EQ(DescribeCommandFailure(gone), "status 0x00, system error " + std::to_string(ENODEV) + " (" +
                                                 std::system_category().message(ENODEV) +
                                                 "), the disk left the bus");

    ScsiCommand late;
    late.timedOut = true;
    // 0x12 is none of the four known response codes, so the account gives the raw code instead of
    // a key.
    late.sense[0] = 0x12;
    late.senseLength = 1;
    EXPECT_EQ(DescribeCommandFailure(late), "status 0x00, sense response code 0x12 not readable, timed out");
}

} // namespace
} // namespace velmira
