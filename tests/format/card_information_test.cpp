// The card information page as the controller holds it after the card information
// step, read back from two simulated models and compared with the page laid out by
// hand, field by field.

#include <gtest/gtest.h>

#include <regex>

#include "format/card_information_write.h"
#include "format/serial_number_source.h"
#include "format/sim_drive_rig.h"

namespace velmira {
namespace {

using test::SimDriveRig;

// Compares the page that WriteCardInformation leaves in a simulated controller, byte by byte, with
// one laid out by hand, and checks how the step answers when it cannot finish. HandPage holds the
// expected bytes: its helpers lay fields over a blank page, and a later call wins where two
// overlap. The first test sets options and state, writes, reads back through the drive and takes
// just the time of the write from the result, as that changes between runs. The second puts one
// drive through three failures, resetting the error code in between.
class HandPage {
public:
    HandPage()
    {
        // The member initializer has already zeroed the page, so a field not laid down is expected
        // as 0 below 512 and as 0xFF from there on. The second model relies on this at 512 and
        // 640.
        std::fill(bytes.begin() + 512, bytes.end(), 0xFF);
    }
    void Put(std::size_t at, std::initializer_list<uint8_t> values) { std::copy(values.begin(), values.end(), bytes.begin() + at); }
    // No terminator is copied, which is why the text at 928 gets its zero from a separate Put.
    void Text(std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), bytes.begin() + at); }
    // Characters as UTF-16LE code units.
    void Wide(std::size_t at, const std::string& text)
    {
        // The high byte is fixed at 0, which holds for ASCII. Eight characters fill 16 bytes, so
        // "Velmira " from 778 ends right before the field at 794.
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[at + 2 * i] = static_cast<uint8_t>(text[i]);
            bytes[at + 2 * i + 1] = 0;
        }
    }
    std::array<uint8_t, 2048> bytes{};
};

const char* const kVersion = "3.102  (2010.01.11) (Simulated)";

TEST(CardInformation, PageReadBackEqualsTheLayoutForTwoModels)
{
    // samsung-slc-1g behind 0xA4: 8192 blocks of 64 pages, 4 sectors per page; names set.
    HandPage slc;
    slc.Text(0, "USBC");
    slc.Text(292, "USBC");
    slc.Put(296, {0x34, 0x12});              // VID 0x1234
    slc.Put(298, {0xCD, 0xAB});              // PID 0xABCD
    slc.Put(316, {0x55});                    // EnableSN
    slc.Put(347, {0x00});                    // HID off
    slc.Put(385, {0xFF, 0x3F, 0x1F, 0x00});  // MaxLba 0x001F3FFF
    slc.Put(389, {0x55, 0x55, 0x01, 0x64});  // ID21 bit 0, high power, LED flag, blink 100
    slc.Put(393, {0x00, 0x34, 0x12, 0x00});  // backup at sector 0x123400
    slc.Text(398, "4602");
    slc.Put(402, {0x00, 0x20, 0x00, 0x00, 64, 0});  // 8192 blocks, 64 pages
    slc.Text(410, "4602");
    slc.Put(414, {0x00, 0x20, 0x00, 0x00, 0xF0, 0x1F, 0, 0, 64, 0, 4, 0});  // blocks, boot 0x1FF0, 0, pages, sectors
    // The same 40 bytes stand twice. After the tag comes a SCSI inquiry answer of 36 bytes: 0x1F
    // more follow its first five, and the text is the vendor padded to 8, the product padded to 16
    // and the revision.
    for (std::size_t at : {512u, 640u}) {
        slc.Text(at, "USBC");
        slc.Put(at + 4, {0x00, 0x80, 0x02, 0x02, 0x1F, 0x00, 0x00, 0x00});
        slc.Text(at + 12, "Velmira Flash Disk      1.00");
    }
    slc.Text(768, "USBC");
    // USB string descriptors begin with their own length, which counts the two header bytes, and
    // type 3. Eight UTF-16 characters give 2 + 2 x 8 = 18, sixteen give 34 and the 13 of the
    // serial number 28.
    slc.Put(772, {0x04, 0x03, 0x09, 0x04, 18, 3});
    slc.Wide(778, "Velmira ");
    slc.Put(794, {34, 3});
    slc.Wide(796, "Flash Disk      ");
    slc.Put(828, {28, 3});
    slc.Wide(830, "0000000000042");
    slc.Text(928, "UQ9_Velmira(V3.102  (2010.01.11) (Simulated))");
    // The text is 45 characters long, so its terminator falls at 973, where the background would
    // otherwise be 0xFF.
    slc.Put(928 + 45, {0});

    // samsung-mlc-newid-2g behind 0xA6: New-ID (the page holds twice the last sector),
    // 4096 blocks of 128 pages; no names, HID on, no backup block.
    HandPage newId;
    newId.Text(0, "USBC");
    newId.Text(292, "USBC");
    newId.Put(296, {0x5E, 0x0B, 0x01, 0x00});  // VID 0x0B5E, PID 1
    newId.Put(316, {0x00});
    newId.Put(347, {0x55});
    newId.Put(385, {0xFE, 0xFF, 0x7C, 0x00});  // 2 x 0x003E7FFF
    newId.Put(389, {0x00, 0x00, 0x00, 0x00});
    newId.Put(393, {0xFF, 0xFF, 0xFF, 0xFF});
    newId.Text(398, "4602");
    newId.Put(402, {0x00, 0x10, 0x00, 0x00, 128, 0});
    newId.Text(410, "4602");
    newId.Put(414, {0x00, 0x10, 0x00, 0x00, 0xA0, 0x0F, 0, 0, 128, 0, 4, 0});
    newId.Text(768, "USBC");
    newId.Put(772, {0x04, 0x03, 0x09, 0x04, 18, 3});
    newId.Wide(778, "        ");
    newId.Put(794, {34, 3});
    newId.Wide(796, "                ");
    newId.Put(828, {22, 3});
    // The prefix counts towards SNLength: of ten characters, two letters leave eight digits for 7,
    // the number the source starts from.
    newId.Wide(830, "NV00000007");
    newId.Text(928, "UQ9_Velmira(V3.102  (2010.01.11) (Simulated))");
    newId.Put(928 + 45, {0});

    const struct {
        const char* model;
        CardSettings card;
        uint8_t id21, highPower;
        int32_t backup;
        uint16_t bootBlock;
        uint32_t maxLba;
        const HandPage& expected;
    } cases[] = {
        {"samsung-slc-1g",
         [] {
             CardSettings c;
             c.Vid = 0x1234, c.Pid = 0xABCD, c.VendorName = "Velmira", c.ProductName = "Flash Disk";
             c.EnableSN = 1, c.LedFlag = 1, c.LedBlink = 100, c.SNFormat = 2, c.SNLength = 13, c.FixedSN = "42";
             return c;
         }(),
         1, 0x55, 0x123400, 0x1FF0, 0x001F3FFF, slc},
        {"samsung-mlc-newid-2g",
         [] {
             CardSettings c;
             c.Vid = 0x0B5E, c.Pid = 1, c.HidEnable = 1, c.SNFormat = 3, c.SNLength = 10, c.SNPrefix = "NV";
             return c;
         }(),
         2, 0, -1, 4000, 0x003E7FFF, newId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        SimDriveRig rig(c.model);
        CR743Byte& drive = *rig.drive;
        drive.Options().SetU8(84, c.id21);
        drive.Options().SetU8(9, c.highPower);
        drive.State.System.BackupBlockAddress = c.backup;
        drive.State.System.BootBlock = c.bootBlock;
        CardSettings card = c.card;
        card.VersionText = kVersion;
        card.Serials = std::make_shared<SerialNumberSource>(std::filesystem::path{}, 7);
        ASSERT_EQ(WriteCardInformation(drive, drive.State, card, c.maxLba), 1) << rig.log.Text();

        std::array<uint8_t, 2048> read{};
        ASSERT_EQ(drive.ReadInfoPage(read), 1);
        // The time of the write: "YYYY-MM-DD HH:MM:SS" and its terminator at 992.
        const std::string time(reinterpret_cast<const char*>(read.data() + 992), 19);
        EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << time;
        EXPECT_EQ(read[1011], 0);
        HandPage expected = c.expected;
        std::copy_n(read.begin() + 992, 20, expected.bytes.begin() + 992);
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i], expected.bytes[i]) << "byte " << i;
    }
}

TEST(CardInformation, NoNumberNoPageAndAFailedWriteIsCode25)
{
    SimDriveRig rig("samsung-slc-1g");
    CR743Byte& drive = *rig.drive;
    CardSettings card;
    card.SNFormat = 3;
    EXPECT_EQ(WriteCardInformation(drive, drive.State, card, 1000), 0) << "no source";
    EXPECT_EQ(drive.ErrorCode, kResultWriteFailed);
    EXPECT_FALSE(rig.disk->State().infoPageWritten);

    test::TempDir dir;
    // The folder does not exist in the fresh temporary directory, so the counter has nowhere to
    // go.
    card.Serials = std::make_shared<SerialNumberSource>(dir / "no-such-folder" / "MP.INI", 7);
    // Back to passed, or the code left by the call before would satisfy the next check.
    drive.ErrorCode = kResultPassed;
    EXPECT_EQ(WriteCardInformation(drive, drive.State, card, 1000), 0) << "the counter cannot be saved";
    EXPECT_EQ(drive.ErrorCode, kResultWriteFailed);
    EXPECT_NE(rig.log.Text().find("   ### Err: no serial number: CurrentSN could not be saved"), std::string::npos);
    EXPECT_FALSE(rig.disk->State().infoPageWritten) << "a number that is not saved is not used";

    card.Serials = std::make_shared<SerialNumberSource>(std::filesystem::path{}, 7);
    // Now a number is available and the page command itself fails; the log shows the number was
    // taken before the write began.
    rig.disk->FailNext(sim::CommandKind(Cdb{0xFF, 0x1C}), 2);
    drive.ErrorCode = kResultPassed;
    rig.log.Clear();
    EXPECT_EQ(WriteCardInformation(drive, drive.State, card, 1000), 0);
    EXPECT_EQ(drive.ErrorCode, kResultWriteFailed);
    EXPECT_EQ(rig.log.Text(), "   SN=0000000000007\r\n   Write CIS data.\r\n   ### Err: CIS write failed.\r\n");
}

} // namespace
} // namespace velmira
