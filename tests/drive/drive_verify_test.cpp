// Write-and-verify of the drive: read-back through the transport, the compare, and
// the log a production engineer reads when a page does not come back as written.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "drive/drive.h"
#include "drive/vendor_commands.h"
#include "drive_test_support.h"
#include "platform/log_format.h"

namespace velmira {
namespace {

using test::ScriptedTransport;
using test::SentCommand;
using test::TransportScope;

// A flash that gives back the last written data, with chosen bytes flipped, or fails.
struct EchoFlash {
    // Bytes of the last write. They are kept even when that write is answered as failed.
    std::vector<uint8_t> stored;
    std::set<std::size_t> flipped;  // byte offsets read back inverted
    bool failWrite = false;
    bool failRead = false;
    // Read attempts, counted before failRead is looked at, so failed ones are included.
    int reads = 0;
};

// The transport's answers share flash_ with the test, so a test changes the disk's behaviour
// between two calls by setting its fields. The members are built in declaration order: flash_ must
// exist before transport_ captures it, and transport_ before scope_ installs it. Drives made here
// point at log_ and must not outlive the fixture.
class DriveVerify : public ::testing::Test {
protected:
    DriveVerify()
        : flash_(std::make_shared<EchoFlash>()),
          transport_(std::make_shared<ScriptedTransport>([f = flash_](const SentCommand& c, std::vector<uint8_t>& in) {
              if (c.cdb[1] == 0x02) {
                  in[0] = 0xA6;
                  return true;
              }
              if (c.cdb[1] == 0x09) {
                  f->stored = c.dataOut;
                  return !f->failWrite;
              }
              if (c.cdb[1] == 0x0A) {
                  ++f->reads;
                  // A failed read leaves the caller's buffer untouched, which the zero-data checks
                  // below depend on.
                  if (f->failRead)
                      return false;
                  // The last write must hold at least as many bytes as this read asks for.
                  std::copy(f->stored.begin(), f->stored.begin() + static_cast<long>(in.size()), in.begin());
                  for (std::size_t at : f->flipped)
                      in[at] = static_cast<uint8_t>(~in[at]);
                  return true;
              }
              return true;
          })),
          scope_(transport_)
    {
    }

    // Four sectors per page and 64 pages per block make a block of 256 sectors. Sector 0x80 is
    // thus page 32 of block 0, logged as 0000:32 with the block in hex and the page in decimal.
    std::unique_ptr<CDrive> MakeDrive(int detail = 0, uint32_t registerCheck = 1)
    {
        context_.DetailLogLevel = detail;
        auto d = std::make_unique<CDrive>(1, context_);
        d->Flash.SectorsPerPage = 4;
        d->Flash.PagesPerBlock = 64;
        d->FlashRegisterCheck = registerCheck;
        d->Log = &log_;
        return d;
    }

    // Neighbouring bytes differ and the values repeat after 256 bytes: 1, 8, 15 and so on, with
    // byte 37 wrapping from 260 to 4. Data shifted by a few bytes would not compare equal.
    static std::vector<uint8_t> Pattern(std::size_t n)
    {
        std::vector<uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 7 + 1);
        return v;
    }

    std::shared_ptr<EchoFlash> flash_;
    std::shared_ptr<ScriptedTransport> transport_;
    TransportScope scope_;
    DriveContext context_;
    StringLog log_;
};

TEST_F(DriveVerify, GoodReadBackPasses)
{
    auto drive = MakeDrive();
    // Eight sectors are two pages of 2048 data and 512 spare bytes, 5120 in all.
    const auto data = Pattern(SectorTransferLength(8));
    EXPECT_EQ(drive->WriteVerify(0x400, 8, data, false), 1);
    const auto sent = test::CommandsAfterStatus(*transport_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cdb[2], 0) << "written without spare as asked";
    EXPECT_EQ(sent[1].cdb[1], 0x0A);
    EXPECT_EQ(sent[1].cdb[2], 1) << "always read back with spare";
    EXPECT_EQ(sent[1].length, 5120u);
    EXPECT_EQ(log_.Text(), "");
}

TEST_F(DriveVerify, SpareBytesAreNotCompared)
{
    auto drive = MakeDrive();
    // The first and the last spare byte of the page.
    flash_->flipped = {2048, 2559};
    EXPECT_EQ(drive->WriteVerify(0, 4, Pattern(2560), true), 1);
}

TEST_F(DriveVerify, CompareFailureLogsOneLinePairOrFourByDetailLevel)
{
    // Six differing 16-byte lines in the data part.
    const std::set<std::size_t> flips = {0x13, 0x40, 0x105, 0x200, 0x400, 0x7FF};
    const auto data = Pattern(2560);
    // The flips fall in the lines at 0x10, 0x40, 0x100, 0x200, 0x400 and 0x7F0. Level 0 logs the
    // first line, level 1 stops after the fourth, which is why 0x0200 is looked for below.
    for (int detail : {0, 1}) {
        log_.Clear();
        flash_->flipped = flips;
        auto drive = MakeDrive(detail);
        EXPECT_EQ(drive->WriteVerify(0x1234, 4, data, true), 0) << detail;
        const std::string& text = log_.Text();
        // 0x1234 = page 0x48D: block 0x12, page 13.
        ASSERT_EQ(text.rfind("      ### Error: Compare fail(0x00001234)-0012:13.\r\n", 0), 0u) << text;
        std::size_t pairs = 0;
        for (std::size_t at = text.find("==>("); at != std::string::npos; at = text.find("==>(", at + 1))
            ++pairs;
        EXPECT_EQ(pairs, detail == 0 ? 1u : 4u) << text;
        if (detail != 0) {
            EXPECT_NE(text.find("         ==>(0x00001234:0x0200).\r\n"), std::string::npos) << text;
        }
    }
    // The exact first pair.
    log_.Clear();
    // One flip at 0x13 reports the line that starts at 0x10. Byte 0x13 of the pattern is 0x86 and
    // reads back as 0x79.
    flash_->flipped = {0x13};
    auto drive = MakeDrive(0);
    drive->WriteVerify(0x1234, 4, data, true);
    std::string written, read;
    for (std::size_t i = 0x10; i < 0x20; ++i) {
        written += StrPrintf("%02X", data[i]);
        // The cast cuts the inverted value, an int after promotion, back to one byte. Without it
        // the text would be FFFFFF79.
        read += StrPrintf("%02X", i == 0x13 ? static_cast<uint8_t>(~data[i]) : data[i]);
    }
    EXPECT_EQ(log_.Text(), "      ### Error: Compare fail(0x00001234)-0012:13.\r\n"
                           "         ==>(0x00001234:0x0010).\r\n"
                           "         W:" + written + "\r\n         R:" + read + "\r\n");
}

TEST_F(DriveVerify, ReadFailureStopsOnlyWhenTheRegisterCheckIsTrusted)
{
    flash_->failRead = true;
    const auto data = Pattern(2560);
    // With the check on, the read error is the whole log: no compare follows.
    auto trusted = MakeDrive(0, 1);
    EXPECT_EQ(trusted->WriteVerify(0x80, 4, data, true), 0);
    EXPECT_EQ(log_.Text(), "      ### Error: Read fail(0x00000080)-0000:32.\r\n");

    // Without the check the zeroed buffer is compared: different data fails...
    log_.Clear();
    auto untrusted = MakeDrive(0, 0);
    EXPECT_EQ(untrusted->WriteVerify(0x80, 4, data, true), 0);
    EXPECT_EQ(log_.Text().rfind("      ### Error: Read fail(0x00000080)-0000:32.\r\n"
                                "      ### Error: Compare fail(0x00000080)-0000:32.\r\n",
                                0),
              0u)
        << log_.Text();
    // ...and zero data passes, over the spare part of a page too (the read-back buffer
    // starts zeroed in full, whatever the memory held before).
    log_.Clear();
    EXPECT_EQ(untrusted->WriteVerify(0x80, 4, std::vector<uint8_t>(2560, 0), true), 1);
    // Freed blocks of the page's size, filled with 0xA5, are likely to be handed out again for the
    // read-back buffer. If that buffer were not cleared, the zero page below would then fail to
    // compare.
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<uint8_t[]> used(new uint8_t[2560]);
        std::memset(used.get(), 0xA5, 2560);
    }
    const std::array<uint8_t, 2560> zeroPage{};
    EXPECT_EQ(untrusted->WritePageVerify(0x80, zeroPage, 2560), 1) << log_.Text();
}

TEST_F(DriveVerify, WriteFailureEndsBeforeTheReadWhenTrusted)
{
    flash_->failWrite = true;
    auto trusted = MakeDrive(0, 1);
    EXPECT_EQ(trusted->WriteVerify(0, 4, Pattern(2560), true), 0);
    EXPECT_EQ(flash_->reads, 0);
    auto untrusted = MakeDrive(0, 0);
    // The flash stored the data before reporting the failure, so the read-back matches and the
    // result is 1.
    EXPECT_EQ(untrusted->WriteVerify(0, 4, Pattern(2560), true), 1) << "the data still reads back";
    EXPECT_EQ(flash_->reads, 1);
}

TEST_F(DriveVerify, VerifyWithoutGeometryLogsBlockZero)
{
    flash_->failRead = true;
    auto drive = MakeDrive();
    // Sector 0x100 is page 64, which would be block 1 with 64 pages per block. Without a page
    // count the drive must not divide by zero and logs block 0, page 0.
    drive->Flash.PagesPerBlock = 0;
    EXPECT_EQ(drive->WriteVerify(0x100, 4, Pattern(2560), true), 0);
    EXPECT_EQ(log_.Text(), "      ### Error: Read fail(0x00000100)-0000:0.\r\n");
}

TEST_F(DriveVerify, PageVerifyComparesTheGivenLength)
{
    std::array<uint8_t, 2560> page;
    const auto p = Pattern(2560);
    std::copy(p.begin(), p.end(), page.begin());
    auto drive = MakeDrive();
    // Offset 2100 is in the spare part: beyond a compare of 2048 bytes, inside one of 2560.
    flash_->flipped = {2100};
    EXPECT_EQ(drive->WritePageVerify(0, page, 2048), 1);
    EXPECT_EQ(drive->WritePageVerify(0, page, 2560), 0);
    const auto sent = test::CommandsAfterStatus(*transport_);
    // The length limits the compare and not the write: the first call, with 2048, still sent four
    // sectors with spare, 2560 bytes.
    EXPECT_EQ(sent[0].cdb[2], 1);
    EXPECT_EQ(sent[0].cdb[3], 4);
    EXPECT_EQ(sent[0].length, 2560u);
}

TEST_F(DriveVerify, FirmwarePageVerifyEndsAtTheLastNonZeroByte)
{
    std::array<uint8_t, 2560> page{};
    page[0] = 1;
    page[100] = 0x42;
    page[2046] = 0x99;  // outside the compared data bytes
    page[2300] = 0x77;  // spare
    auto drive = MakeDrive();
    // The last non-zero byte among the first 2046 is at 100, so bytes 0 to 100 are compared. A
    // flip at 101 goes unnoticed, one at 100 fails.
    flash_->flipped = {101, 2046, 2300};
    EXPECT_EQ(drive->WriteFirmwarePageVerify(0, page), 1);
    flash_->flipped = {100};
    EXPECT_EQ(drive->WriteFirmwarePageVerify(0, page), 0);

    // A page that is zero in its first 2046 bytes is not read back at all.
    std::array<uint8_t, 2560> empty{};
    empty[2047] = 5;
    // The counter already holds the reads of the two calls above, so the check is for no increase.
    const int readsBefore = flash_->reads;
    flash_->flipped = {2047};
    EXPECT_EQ(drive->WriteFirmwarePageVerify(0, empty), 1);
    EXPECT_EQ(flash_->reads, readsBefore);
}

} // namespace
} // namespace velmira
