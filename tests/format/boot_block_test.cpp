// The search for the old boot block: from the highest whole 256-block group down, four
// sector reads per block; found, it is erased and the flash interface set up again.

#include <gtest/gtest.h>

#include "format/boot_block.h"
#include "format/format_test_support.h"
#include "platform/log_format.h"

namespace velmira {
namespace {

using test::FormatRig;
using test::SentCommand;

// Reads the sector address from command bytes 4 to 7, lowest byte first: block 8191 starts at
// sector 0x1FFF00, sent as 00 FF 1F 00.
uint32_t Address(const SentCommand& c)
{
    // The top byte is widened to unsigned before the shift, since a promoted int shifted by 24
    // could run into the sign bit.
    return static_cast<uint32_t>(c.cdb[4]) | c.cdb[5] << 8 | c.cdb[6] << 16 | static_cast<uint32_t>(c.cdb[7]) << 24;
}

TEST(BootBlock, SearchEraseAndSetUp)
{
    const struct {
        const char* name;
        int64_t signatureAt;  // sector address holding 5A A5 A5 5A, -1 = none
        // The search runs downward, so it meets the failure in block 4000 before it could reach
        // the signature in block 100; that row expects 0.
        int64_t failingRead;  // sector address whose read fails, -1 = none
        bool recover;
        int result;
        uint16_t bootBlock;
        std::size_t erases;
    } cases[] = {
        {"highest block searched first", 8191 * 256, -1, false, 1, 8191, 1},
        {"fourth sector of a lower block", 100 * 256 + 3, -1, false, 1, 100, 1},
        {"none", -1, -1, false, 0, kNoBlock, 0},
        {"a failed read ends the search", 100 * 256, 4000 * 256 + 1, false, 0, kNoBlock, 0},
        {"last setting: recovered, then erased", 200 * 256, -1, true, 1, 200, 1},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        // Only FF 0A sector reads are scripted: false fails the read, true completes it, and
        // nullopt declines every other command.
        rig.controller->answer = [&](const SentCommand& cmd, std::vector<uint8_t>& in) -> std::optional<bool> {
            if (cmd.cdb[0] != 0xFF || cmd.cdb[1] != 0x0A)
                return std::nullopt;
            // The unsigned address is widened to int64_t for the comparison, so -1 matches no
            // sector.
            if (Address(cmd) == c.failingRead)
                return false;
            if (Address(cmd) == c.signatureAt)
                in[0] = 0x5A, in[1] = 0xA5, in[2] = 0xA5, in[3] = 0x5A;
            return true;
        };
        auto drive = rig.Drive();
        ASSERT_EQ(drive->IdentifyFlash(), 1);
        drive->Flash.FlashOptionT1 = 1;
        SystemBlocks system;
        const int result = FindBootBlock(*drive, system, drive->State.Sorting, drive->State.Allocation, drive->State.Maps,
                                         c.recover);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(system.BootBlock, c.bootBlock) << c.name;
        const auto reads = rig.Sent(0xFF, 0x0A);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(Address(reads[0]), 8191u * 256) << "(8192 & 0xFF00) - 1 first";
        EXPECT_EQ(reads[0].cdb[2], 0) << "without spare";
        // When the signature is in the very first sector, the search may stop after one read, so
        // reads[1] need not exist.
        if (reads.size() > 1) {
            EXPECT_EQ(Address(reads[1]), 8191u * 256 + 1) << "the next sector of the same block";
        }
        const auto erases = rig.Sent(0xFF, 0x03);
        std::size_t blockErases = 0;
        // Opcode 0x03 also carries other operations, such as the 0x7B checked below; only 0x66
        // counts as a block erase.
        for (const auto& e : erases)
            if (e.cdb[2] == 0x66) {
                ++blockErases;
                EXPECT_EQ(Address(e), static_cast<uint32_t>(c.bootBlock) * 256) << c.name;
            }
        EXPECT_EQ(blockErases, c.erases) << c.name;
        if (c.result == 1) {
            const uint32_t at = static_cast<uint32_t>(c.bootBlock) * 256;
            const std::string found = StrPrintf("\r\n   BOOT block = 0x%04X\r\n", c.bootBlock);
            const std::string erase = StrPrintf("   >>> Erase block:%08X(%04X), then reset <<<\r\n", at, c.bootBlock);
            // With recovery on, the found line is still required but need not directly precede the
            // erase line. Block 100 gives "00006400(0064)".
            const std::string expected = c.recover ? erase : found + erase;
            const std::string& log = rig.log.Text();
            EXPECT_NE(log.find(found), std::string::npos) << c.name;
            // The min keeps the start from wrapping below zero when the log is shorter than the
            // expected text, so the comparison fails instead of substr throwing.
            EXPECT_EQ(log.substr(log.size() - std::min(log.size(), expected.size())), expected);
            EXPECT_EQ(rig.Sent(0xFF, 0x1F).back().cdb[2], 2);
            EXPECT_EQ(rig.Sent(0xFF, 0x03).back().cdb[2], 0x7B);
            EXPECT_EQ(rig.Sent(0xFF, 0x40).back().cdb[2], 0x80) << "Force-CE on";
        }
        // Holds for the failed read too: it ends the search without leaving an error on the drive.
        EXPECT_EQ(drive->ErrorCode, kResultPassed) << c.name;
        EXPECT_EQ(rig.log.Text().find("---< Last MP Setting >---") != std::string::npos, c.recover) << c.name;
    }
}

TEST(BootBlock, SearchStopsOnRequest)
{
    FormatRig rig;
    auto drive = rig.Drive();
    ASSERT_EQ(drive->IdentifyFlash(), 1);
    // Raised only after identification has succeeded, so the stop meets the search itself, which
    // must return 0 before sending a single read.
    rig.stop = true;
    SystemBlocks system;
    EXPECT_EQ(FindBootBlock(*drive, system, drive->State.Sorting, drive->State.Allocation, drive->State.Maps, false), 0);
    EXPECT_TRUE(rig.Sent(0xFF, 0x0A).empty());
}

} // namespace
} // namespace velmira
