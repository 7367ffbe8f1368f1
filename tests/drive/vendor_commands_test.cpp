// Every command primitive of the drive: its exact command block, direction and data
// length, and the result rules that do not depend on the controller's answer.

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "drive/vendor_commands.h"
#include "drive_test_support.h"

namespace velmira {
namespace {

using test::SentCommand;

// Pins down what each drive primitive sends, using a scripted transport that records the commands.
// A test typically sets the state of the fake controller, such as its firmware or a failure, then
// builds a drive, calls it and compares the newest recorded command, or the change in their
// number, with what it expects. The firmware has to be set before the drive is built, because the
// constructor reads it. Bytes spells out the expected command blocks. Further tests cover refused
// calls, missing routine images, a changing device handle and the argument rule of the log.
Cdb Bytes(std::initializer_list<int> b)
{
    // Zeroed, so bytes not listed are expected to be 0 and the comparison covers the whole block.
    // A list must not be longer than a block.
    Cdb c{};
    std::size_t i = 0;
    for (int v : b)
        c[i++] = static_cast<uint8_t>(v);
    return c;
}

class DriveCommands : public test::ScriptedControllerTest {
protected:
    // Each call gives a new list, so tests can take its size before a step and again after it.
    // Code that keeps a reference to an entry needs a named copy of the list, as the returned
    // temporary is gone after the statement.
    std::vector<SentCommand> Commands() { return test::CommandsAfterStatus(*transport_); }
};

TEST_F(DriveCommands, EveryPrimitiveSendsItsCommandBlockAndDataLength)
{
    std::array<uint8_t, 512> b512{};
    std::array<uint8_t, 2048> b2048{};
    // Large enough for the longest row, 8 sectors with spare, 5120 bytes; a shorter buffer would
    // be refused without sending.
    std::vector<uint8_t> sectors(SectorTransferLength(8), 0x5A);
    const std::array<uint8_t, 20> password{};

    struct Case {
        const char* name;
        std::function<int(CDrive&)> call;
        Cdb cdb;
        DataDirection direction;
        uint32_t length;
    };
    // Addresses go low byte first, 0x12345678 as 78 56 34 12. The count of 256 blocks is sent as
    // 0x00, as it does not fit in one byte. The multi-block erase sends a page address: block
    // 0x0300 times the 64 pages set in the loop is 0xC000, so bytes 4 to 6 are 00 C0 00, followed
    // by 64 and, in byte 10, the count 128.
    const Case cases[] = {
        {"EraseBlock", [&](CDrive& d) { return d.EraseBlock(0x12345678); },
         Bytes({0xFF, 0x03, 0x66, 0x01, 0x78, 0x56, 0x34, 0x12}), DataDirection::None, 0},
        {"ReadFlashIdTable", [&](CDrive& d) { return d.ReadFlashIdTable(b512); }, Bytes({0xFF, 0x03, 0x68}),
         DataDirection::In, 512},
        {"ReadFlashExtInfo", [&](CDrive& d) { return d.ReadFlashExtInfo(b512); }, Bytes({0xFF, 0x03, 0x7A}),
         DataDirection::In, 512},
        {"SetFlashOption(1)", [&](CDrive& d) { return d.SetFlashOption(1); }, Bytes({0xFF, 0x03, 0x7B, 0x01}),
         DataDirection::None, 0},
        {"SetFlashOption(2)", [&](CDrive& d) { return d.SetFlashOption(2); }, Bytes({0xFF, 0x03, 0x7B, 0x00}),
         DataDirection::None, 0},
        {"ScanBlocks(0x1234, 17)", [&](CDrive& d) { return d.ScanBlocks(0x1234, 17, b512); },
         Bytes({0xFF, 0x03, 0x7C, 0x34, 0x12, 17, 0x02}), DataDirection::In, 512},
        {"ScanBlocks 256 blocks", [&](CDrive& d) { return d.ScanBlocks(0x0100, 256, b512); },
         Bytes({0xFF, 0x03, 0x7C, 0x00, 0x01, 0x00, 0x02}), DataDirection::In, 512},
        {"WriteSectors 2", [&](CDrive& d) { return d.WriteSectors(0xA0B0C0D0, 2, sectors, false); },
         Bytes({0xFF, 0x09, 0x00, 2, 0xD0, 0xC0, 0xB0, 0xA0}), DataDirection::Out, 1024},
        {"WriteSectors 4 spare", [&](CDrive& d) { return d.WriteSectors(0x100, 4, sectors, true); },
         Bytes({0xFF, 0x09, 0x01, 4, 0x00, 0x01}), DataDirection::Out, 2560},
        {"WriteSectors 8", [&](CDrive& d) { return d.WriteSectors(0x100, 8, sectors, true); },
         Bytes({0xFF, 0x09, 0x01, 8, 0x00, 0x01}), DataDirection::Out, 5120},
        {"ReadSectors 4", [&](CDrive& d) { return d.ReadSectors(0x01020304, 4, sectors, true); },
         Bytes({0xFF, 0x0A, 0x01, 4, 0x04, 0x03, 0x02, 0x01}), DataDirection::In, 2560},
        {"ReadSectors 1", [&](CDrive& d) { return d.ReadSectors(7, 1, sectors, false); },
         Bytes({0xFF, 0x0A, 0x00, 1, 7}), DataDirection::In, 512},
        {"ReadRam(0xA000)", [&](CDrive& d) { return d.ReadRam(0xA000, b512); },
         Bytes({0xFF, 0x11, 0x01, 0x00, 0xA0, 0x00, 0x00, 0x00}), DataDirection::In, 512},
        {"ReadRam(0x0800)", [&](CDrive& d) { return d.ReadRam(0x0800, b512); },
         Bytes({0xFF, 0x11, 0x00, 0x00, 0x08, 0x00, 0x00}), DataDirection::In, 512},
        {"ReadRam byte 5 forced to 0", [&](CDrive& d) { return d.ReadRam(0x11223344, b512); },
         Bytes({0xFF, 0x11, 0x01, 0x44, 0x33, 0x00, 0x11}), DataDirection::In, 512},
        {"WriteRam(0xA200)", [&](CDrive& d) { return d.WriteRam(0xA200, b512); },
         Bytes({0xFF, 0x12, 0x01, 0x00, 0xA2}), DataDirection::Out, 512},
        {"ReadInfoPage", [&](CDrive& d) { return d.ReadInfoPage(b2048); }, Bytes({0xFF, 0x1B}), DataDirection::In,
         2048},
        {"WriteInfoPage", [&](CDrive& d) { return d.WriteInfoPage(b2048); }, Bytes({0xFF, 0x1C}),
         DataDirection::Out, 2048},
        {"ResetController", [&](CDrive& d) { return d.ResetController(); }, Bytes({0xFF, 0x1D}),
         DataDirection::None, 0},
        {"SetFlashInterface(3)", [&](CDrive& d) { return d.SetFlashInterface(3); }, Bytes({0xFF, 0x1F, 0x03}),
         DataDirection::None, 0},
        {"SetBaudRate(9600)", [&](CDrive& d) { return d.SetBaudRate(9600); }, Bytes({0xFF, 0xAF, 0xCF}),
         DataDirection::None, 0},
        {"SetBaudRate(115200)", [&](CDrive& d) { return d.SetBaudRate(115200); }, Bytes({0xFF, 0xAF, 0xFC}),
         DataDirection::None, 0},
        {"SendParameterPacket", [&](CDrive& d) { return d.SendParameterPacket(5, password); }, Bytes({0xFF, 0xA0}),
         DataDirection::Out, 512},
        {"SetForceCE(on)", [&](CDrive& d) { return d.SetForceCE(true); }, Bytes({0xFF, 0x40, 0x80}),
         DataDirection::Out, 2048},
        {"SetForceCE(off)", [&](CDrive& d) { return d.SetForceCE(false); }, Bytes({0xFF, 0x40, 0x00}),
         DataDirection::Out, 2048},
        {"page-size probe 4 KB", [&](CDrive& d) { return d.ProbePageSize(4096); },
         Bytes({0xFF, 0x40, 0, 0, 0, 0, 0, 0x40, 0x01}), DataDirection::Out, 4096},
        {"multi-block erase", [&](CDrive& d) { return d.EraseBlocksRoutine(2, 0x0300, 128); },
         Bytes({0xFF, 0x40, 0x00, 0x02, 0x00, 0xC0, 0x00, 64, 0x00, 0x00, 128, 0x00}), DataDirection::Out, 2048},
        {"last-read address routine", [&](CDrive& d) { return d.RunLastReadAddressRoutine(); }, Bytes({0xFF, 0x40}),
         DataDirection::Out, 2048},
    };

    // At 0xA4 the multi-block erase is supported and the information page is written once, so each
    // row sends exactly one command.
    controller_->firmware = 0xA4;
    for (const Case& c : cases) {
        CDrive drive(7, context_);
        drive.Flash.PagesPerBlock = 64;
        // With 0 here, erase and program would return 1 even on a failed transfer, and the result
        // check below would prove nothing for them.
        drive.FlashRegisterCheck = 1;
        const std::size_t before = Commands().size();
        EXPECT_EQ(c.call(drive), 1) << c.name;
        const auto sent = Commands();
        ASSERT_EQ(sent.size(), before + 1) << c.name;
        const SentCommand& cmd = sent.back();
        EXPECT_EQ(cmd.device, 7) << c.name;
        EXPECT_EQ(cmd.cdb, c.cdb) << c.name;
        EXPECT_EQ(cmd.direction, c.direction) << c.name;
        EXPECT_EQ(cmd.length, c.length) << c.name;
    }
}

TEST_F(DriveCommands, ScanModeFollowsTheLowBitsOfOptionId15)
{
    // Bit 7 has no effect, so 0x80 acts as 0 and 0x81 as 1. The low values 0, 1 and 2 map to modes
    // 2, 1 and 0; the larger ones tried, 3 and 0x7F, give 0xFF.
    const struct {
        uint32_t id15;
        uint8_t mode;
    } cases[] = {{0, 2}, {0x80, 2}, {1, 1}, {0x81, 1}, {2, 0}, {3, 0xFF}, {0x7F, 0xFF}};
    std::array<uint8_t, 512> buffer{};
    for (const auto& c : cases) {
        context_.Options.SetU32(FeatureOptions::kId15, c.id15);
        CDrive drive(1, context_);
        drive.ScanBlocks(0, 1, buffer);
        EXPECT_EQ(Commands().back().cdb[6], c.mode) << "ID15=" << c.id15;
    }
}

TEST_F(DriveCommands, ParameterPacketCarriesItsXorCheckByte)
{
    CDrive drive(1, context_);
    std::array<uint8_t, 20> password;
    for (std::size_t i = 0; i < password.size(); ++i)
        password[i] = static_cast<uint8_t>(0x30 + i);
    ASSERT_EQ(drive.SendParameterPacket(5, password), 1);
    const auto data = Commands().back().dataOut;
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data[0], 'S');
    EXPECT_EQ(data[1], 'C');
    EXPECT_EQ(data[2], 0xA0);
    EXPECT_EQ(data[3], 5);
    // The payload length. The payload starts at byte 5 and the check byte follows it at 5 + 20 =
    // 25, as the XOR of all bytes before it.
    EXPECT_EQ(data[4], 20);
    EXPECT_TRUE(std::equal(password.begin(), password.end(), data.begin() + 5));
    uint8_t check = 0;
    for (int i = 0; i < 25; ++i)
        check ^= data[static_cast<std::size_t>(i)];
    EXPECT_EQ(data[25], check);
    EXPECT_NE(check, 0);  // the sample makes a non-trivial check byte
    EXPECT_TRUE(std::all_of(data.begin() + 26, data.end(), [](uint8_t b) { return b == 0; }));
    // A packet that cannot fit in 512 bytes is refused without sending.
    const std::size_t before = Commands().size();
    // Five header bytes, 507 payload bytes and the check byte make 513, one more than the packet
    // holds.
    std::vector<uint8_t> tooLong(507);
    EXPECT_EQ(drive.SendParameterPacket(9, tooLong), 0);
    EXPECT_EQ(Commands().size(), before);
}

TEST_F(DriveCommands, BaudRateCodeStaysWithinOneByte)
{
    // 207 is 0xCF, the byte in the SetBaudRate(9600) row. A higher rate gives a higher code, held
    // at 0 and 255 at the ends.
    EXPECT_EQ(BaudRateCode(9600), 207);
    EXPECT_EQ(BaudRateCode(19200), 232);
    EXPECT_EQ(BaudRateCode(0), 0);
    EXPECT_EQ(BaudRateCode(300), 0);       // below what the code can express
    EXPECT_EQ(BaudRateCode(10000000), 255);
}

TEST_F(DriveCommands, EraseAndProgramResultsDependOnFlashRegisterCheck)
{
    controller_->failAll = true;
    // Long enough for four sectors with spare, so that the 0 results below come from the failing
    // controller and not from the length check.
    std::vector<uint8_t> data(SectorTransferLength(4));
    CDrive drive(1, context_);
    drive.FlashRegisterCheck = 0;
    EXPECT_EQ(drive.EraseBlock(0), 1);
    EXPECT_EQ(drive.WriteSectors(0, 4, data, true), 1);
    EXPECT_EQ(drive.ReadSectors(0, 4, data, true), 0) << "a read always reports the transport result";
    drive.FlashRegisterCheck = 1;
    EXPECT_EQ(drive.EraseBlock(0), 0);
    EXPECT_EQ(drive.WriteSectors(0, 4, data, true), 0);
    EXPECT_EQ(drive.ErrorCode, kResultPassed) << "primitives never set the error code";
}

TEST_F(DriveCommands, ShortBuffersAreRefusedWithoutSending)
{
    CDrive drive(1, context_);
    // One byte less than the 2560 that four sectors with spare take.
    std::vector<uint8_t> small(2559);
    const std::size_t before = Commands().size();
    EXPECT_EQ(drive.WriteSectors(0, 4, small, true), 0);
    EXPECT_EQ(drive.ReadSectors(0, 4, small, true), 0);
    EXPECT_EQ(Commands().size(), before);
}

TEST_F(DriveCommands, FlashIdTableBufferIsFilledWithFfBeforeTheRead)
{
    controller_->idTableFailures = 1;
    CDrive drive(1, context_);
    // Starts as zeros, so the 0xFF found after the failed read must come from the call; a caller
    // that goes on after a failure sees no stale bytes.
    std::array<uint8_t, 512> buffer{};
    EXPECT_EQ(drive.ReadFlashIdTable(buffer), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(DriveCommands, InfoPageIsWrittenTwiceOnOlderControllers)
{
    std::array<uint8_t, 2048> page{};
    // Both sides of the limit: 0x8F is just below it and gets two writes, 0x90 gets one.
    for (uint8_t fw : {uint8_t{0x8F}, uint8_t{0x90}}) {
        controller_->firmware = fw;
        CDrive drive(1, context_);
        const std::size_t before = Commands().size();
        EXPECT_EQ(drive.WriteInfoPage(page), 1);
        EXPECT_EQ(Commands().size() - before, fw < 0x90 ? 2u : 1u) << std::hex << int(fw);
    }
}

TEST_F(DriveCommands, RoutinePagesCarryTheImageThenZeros)
{
    controller_->firmware = 0xA6;
    CDrive drive(1, context_);
    // The routine page follows the flash page: 8 sectors of 512 bytes make the 4096 bytes checked
    // below.
    drive.Flash.SectorsPerPage = 8;
    drive.Flash.PagesPerBlock = 128;
    ASSERT_EQ(drive.SetForceCE(true), 1);
    auto data = Commands().back().dataOut;
    ASSERT_EQ(data.size(), 4096u);
    EXPECT_TRUE(std::all_of(data.begin(), data.begin() + 16,
                            [](uint8_t b) { return b == test::ControllerFill(MakerFile::ForceCE); }));
    EXPECT_TRUE(std::all_of(data.begin() + 16, data.end(), [](uint8_t b) { return b == 0; }));

    // The later family: the 0x4A0-byte image and the high CE bit with 4 KB pages.
    ASSERT_EQ(drive.EraseBlocksRoutine(1, 2, 100), 1);
    const SentCommand erase = Commands().back();
    // Byte 3 is chip enable 1 with bit 7 set, 0x81. The start page is block 2 times 128 pages, 256
    // or 0x100, low byte first; then come 0x80 for the 128 pages per block and 100 for the count.
    EXPECT_EQ(erase.cdb, Bytes({0xFF, 0x40, 0x00, 0x81, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 100, 0x00}));
    ASSERT_EQ(erase.dataOut.size(), 4096u);
    EXPECT_EQ(erase.dataOut[0x4A0 - 1], test::ControllerFill(MakerFile::EraseReadA6));
    EXPECT_EQ(erase.dataOut[0x4A0], 0);
    EXPECT_EQ(erase.dataOut[1908], 0);
}

TEST_F(DriveCommands, MultiBlockEraseHighCeBitAndFamilies)
{
    // Firmware 0xA4 and 0xA5 use one image, 0xA6 and 0xA7 a longer one; at 0xA3 and 0xA8 nothing
    // is sent and the call returns 0. Only the later pair sets bit 7 of the chip enable, with a
    // new-ID flash or 8 sectors per page, turning 3 into 0x83; 0xA4 leaves it at 0x03 even with
    // both.
    const struct {
        uint8_t firmware;
        uint32_t sectorsPerPage;
        uint32_t newId;
        bool sent;
        uint8_t ceByte;
        std::size_t imageSize;
    } cases[] = {
        {0xA6, 4, 0, true, 0x03, 0x4A0}, {0xA7, 4, 1, true, 0x83, 0x4A0}, {0xA7, 8, 0, true, 0x83, 0x4A0},
        {0xA4, 8, 1, true, 0x03, 0x410}, {0xA5, 4, 0, true, 0x03, 0x410}, {0xA3, 4, 0, false, 0, 0},
        {0xA8, 4, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        controller_->firmware = c.firmware;
        CDrive drive(1, context_);
        drive.Flash.SectorsPerPage = c.sectorsPerPage;
        drive.Flash.PagesPerBlock = 64;
        drive.Flash.NewIdFlash = c.newId;
        const std::size_t before = Commands().size();
        EXPECT_EQ(drive.EraseBlocksRoutine(3, 0, 1), c.sent ? 1 : 0) << std::hex << int(c.firmware);
        // Fatal, because back() below must be the command of this row.
        ASSERT_EQ(Commands().size() - before, c.sent ? 1u : 0u);
        if (!c.sent)
            continue;
        const auto cmd = Commands().back();
        EXPECT_EQ(cmd.cdb[3], c.ceByte) << std::hex << int(c.firmware);
        const uint8_t fill = test::ControllerFill(c.imageSize == 0x4A0 ? MakerFile::EraseReadA6 : MakerFile::EraseReadA4);
        EXPECT_EQ(cmd.dataOut[c.imageSize - 1], fill);
        EXPECT_EQ(cmd.dataOut[c.imageSize], 0);
    }
}

TEST_F(DriveCommands, MissingRoutineImageIsLoggedAndNothingIsSent)
{
    routines_.Remove(MakerFileOf(MakerFile::ForceCE).fileName);
    // One byte short of the 27 expected, so the length check is tried as well as the missing file.
    routines_.Write(MakerFileOf(MakerFile::LastReadAddress).fileName, std::vector<uint8_t>(26, 1));
    context_.Controller = ControllerData::Load(routines_.Path());
    StringLog log;
    CDrive drive(1, context_);
    drive.Log = &log;
    const std::size_t before = Commands().size();
    EXPECT_EQ(drive.SetForceCE(true), 0);
    EXPECT_EQ(drive.RunLastReadAddressRoutine(), 0);
    EXPECT_EQ(Commands().size(), before);
    EXPECT_EQ(log.Text(), "   ### Error: Controller file routine-force-ce.bin is missing.\r\n"
                          "   ### Error: Controller file routine-last-read-address.bin has 26 bytes, 27 expected.\r\n");

    // A context without controller data is a case of its own: the call returns 0 and logs one line
    // naming the file it needed.
    DriveContext none;
    CDrive bare(1, none);
    bare.Log = &log;
    log.Clear();
    EXPECT_EQ(bare.ProbePageSize(2048), 0);
    EXPECT_EQ(log.Text(), "   ### Error: Controller files not loaded (routine-page-probe.bin).\r\n");
}

// A disk that comes back from its controller restart has a new handle in the slot's
// record; the drive's commands follow it, the status reads of construction excepted.
TEST_F(DriveCommands, CommandsFollowTheSlotsLiveHandle)
{
    std::atomic<DeviceHandle> live{7};
    CDrive drive(1, context_);
    drive.LiveDevice = &live;
    drive.SetFlashInterface(2);
    // Changed between two commands without telling the drive, which reads the handle anew for each
    // command.
    live = 9;
    drive.ResetController();
    uint8_t status[16] = {};
    drive.ReadStatusBytes(status, sizeof status);
    const auto sent = transport_->Sent();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].device, 1) << "construction reads the firmware byte on its own handle";
    // Counted from the end, since the number of reads at construction is left open: interface,
    // reset and status read are the last three.
    EXPECT_EQ(sent[sent.size() - 3].device, 7);
    EXPECT_EQ(sent[sent.size() - 2].device, 9);
    EXPECT_EQ(sent[sent.size() - 1].device, 9);
    // Without a live handle the drive falls back to the one it was built with.
    drive.LiveDevice = nullptr;
    EXPECT_EQ(drive.CurrentDevice(), 1);
}

TEST_F(DriveCommands, LogFollowsTheArgumentRuleAndCutsAt255)
{
    StringLog log;
    CDrive drive(1, context_);
    drive.LogPrintf("no log attached %d\r\n", 1);  // nothing to write to: no effect
    drive.Log = &log;
    drive.LogPrintf("[%d,%d,%d]", 5, -1, 7);
    // Trailing arguments of -1 count as not given and their %d stays in the text, while a -1 with
    // another value after it prints, as in the call above.
    drive.LogPrintf("[%d,%d,%d]", 5, -1, -1);
    drive.LogPrintf("[%08X]", static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(log.Text(), "[5,-1,7][5,%d,%d][80000000]");
    log.Clear();
    // The text has no conversions, so the limit alone decides: 300 characters become 255.
    drive.LogPrintf(std::string(300, 'x').c_str());
    EXPECT_EQ(log.Text(), std::string(255, 'x'));
}

} // namespace
} // namespace velmira
