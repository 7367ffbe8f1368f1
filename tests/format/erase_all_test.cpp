// The erase-all of Clean: chip enables erased in runs of at most 128 blocks with the
// grey bar, Force-CE undone, the page-size probe with its reset, the stop request and
// a disk that leaves; and on the simulator, every block really erased.

#include <gtest/gtest.h>

#include "format/erase.h"
#include "format/format_test_support.h"
#include "sim/sim_model_file.h"
#include "drive/vendor_commands.h"
#include "sim/sim_transport.h"

namespace velmira {
namespace {

using test::FormatRig;
using test::SentCommand;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Erase runs and page-size probes share the opcode FF 40. Byte 8 tells them apart, and byte 10
// holds the number of blocks in a run.
bool IsEraseRun(const SentCommand& c) { return c.cdb[0] == 0xFF && c.cdb[1] == 0x40 && c.cdb[8] == 0 && c.cdb[10] != 0; }
bool IsProbe(const SentCommand& c) { return c.cdb[0] == 0xFF && c.cdb[1] == 0x40 && c.cdb[8] == 0x01; }

// Keeps the order of sending, so the index of a run also gives its place on the disk: run i begins
// at block i * 128 when all runs are full.
std::vector<SentCommand> EraseRuns(test::ScriptedTransport& t)
{
    std::vector<SentCommand> runs;
    for (const SentCommand& c : t.Sent())
        if (IsEraseRun(c))
            runs.push_back(c);
    return runs;
}

// The drive keeps pointers into the rig for its log, display and steps, so the rig must outlive
// it. The tests declare the rig first, which destroys the drive first.
std::unique_ptr<CErase> EraseDrive(FormatRig& rig)
{
    auto drive = std::make_unique<CErase>(1, rig.context);
    drive->Log = &rig.log;
    drive->Display = SlotDisplay(&rig.board, 0);
    drive->Steps = &rig.steps;
    return drive;
}

// Eight chip enables that all answer with the same ID are taken as forced. The erase then covers
// the 4096 blocks of chip enable 0 and not 8 * 4096, which makes 32 runs.
TEST(EraseAll, EightChipEnablesAreErasedOnChipEnableZeroOnly)
{
    FormatRig rig(0xA6);
    for (int ce = 0; ce < 8; ++ce)
        rig.controller->SetChip(ce, {0xEC, 0xDC, 0x10, 0x95, 0x54});  // 4096 blocks each
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 1);
    const auto runs = EraseRuns(*rig.transport);
    ASSERT_EQ(runs.size(), 4096u / 128);
    uint32_t blocks = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].cdb[3], 0) << "chip enable of run " << i;
        EXPECT_EQ(runs[i].cdb[10], 128);
        // Bytes 4 to 6 hold the first page of the run, high byte first. With 64 pages to a block,
        // run 1 begins at page 8192 (00 20 00) and run 31 at page 253952 (03 E0 00).
        const uint32_t firstPage = static_cast<uint32_t>(runs[i].cdb[4]) << 16 | runs[i].cdb[5] << 8 | runs[i].cdb[6];
        EXPECT_EQ(firstPage, i * 128 * 64);
        blocks += runs[i].cdb[10];
    }
    // The sum shows that the runs cover the chip enable exactly, with the start pages above ruling
    // out gaps and overlaps.
    EXPECT_EQ(blocks, 4096u);
    const std::string& log = rig.log.Text();
    EXPECT_TRUE(Contains(log, "   >>> Maybe FORCE CE enable, disable it <<<\r\n   [ FLash : 4096, 64, 4 ]\r\n"
                              "   CE-0, Block=4096\r\n   $$$ Erase All takes "))
        << log;
    EXPECT_FALSE(Contains(log, "   CE-1, Block="));
}

// Two chip enables of 4096 blocks are both kept, unlike the eight above, and give 8192 / 128 = 64
// runs.
TEST(EraseAll, RunsOfAtMost128WithTheGreyBar)
{
    FormatRig rig;
    rig.controller->SetChip(0, {0xEC, 0xDC, 0x10, 0x95, 0x54});
    rig.controller->SetChip(1, {0xEC, 0xDC, 0x10, 0x95, 0x54});
    std::vector<SlotLines> seen;  // the slot's line as each run begins
    // The snapshot is taken while the command is being answered, before the run is counted. Entry
    // i therefore shows the progress after i finished runs.
    rig.controller->answer = [&](const SentCommand& c, std::vector<uint8_t>&) -> std::optional<bool> {
        if (IsEraseRun(c))
            seen.push_back(rig.board.Snapshot(0));
        // An empty optional leaves the answer to the scripted controller, so watching a command
        // doesn't change its result.
        return std::nullopt;
    };
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 1);
    ASSERT_EQ(seen.size(), 64u);
    EXPECT_EQ(seen[0].statusText, "0 % - Erase All(Start)");
    // The percentage is cut, not rounded: 128 * 100 / 8192 is 1.56 and shows as 1.
    EXPECT_EQ(seen[1].statusText, "1 %, Erase All - 128/8192");
    // The grey darkens with progress. The values checked fit 200 - 2 * percent: 198 at 1 %, 100 at
    // 50 % and black at 100 %.
    EXPECT_EQ(seen[1].barColour, (Rgb{198, 198, 198}));
    EXPECT_EQ(seen[32].statusText, "50 %, Erase All - 4096/8192");
    EXPECT_EQ(seen[32].barColour, (Rgb{100, 100, 100}));
    // Run 32 begins at 32 * 128 = 4096 blocks done, which is where the first chip enable ends.
    EXPECT_EQ(EraseRuns(*rig.transport)[32].cdb[3], 1) << "the second chip enable from its own block 0";
    const SlotLines end = rig.board.Snapshot(0);
    EXPECT_EQ(end.statusText, "100 % - Erase All(Done) ...");
    EXPECT_EQ(end.barColour, colours::kBlack);
    EXPECT_EQ(end.barPercent, 100);
}

// The stop request is raised during the third run. That run is still finished and counted, and the
// fourth is never sent. The log names block 3 * 128 = 384, and 384 of 8192 blocks shows as 4 %.
TEST(EraseAll, StopRequestEndsBeforeTheNextRunWithCode5)
{
    FormatRig rig;
    int runs = 0;
    rig.controller->answer = [&](const SentCommand& c, std::vector<uint8_t>&) -> std::optional<bool> {
        if (IsEraseRun(c) && ++runs == 3)
            rig.stop = true;
        return std::nullopt;
    };
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 0);
    EXPECT_EQ(drive->ErrorCode, kResultUserBreak);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(Contains(rig.log.Text(), "   ### Err: Erase All stopped at CE-0, Block=384 (User BREAK).\r\n"));
    EXPECT_FALSE(Contains(rig.log.Text(), "Erase All takes"));
    const SlotLines lines = rig.board.Snapshot(0);
    EXPECT_EQ(lines.statusText, "4 %, Erase All - User BREAK");
    EXPECT_EQ(lines.statusBackground, colours::kFailRed);
}

// The disk disappears during the fifth run. The position reported is the one after that run, 5 *
// 128 = 640, which is 7 % of 8192 blocks. The error code must differ from that of a user stop,
// though both return 0.
TEST(EraseAll, DiskThatLeavesEndsWithLostConnection)
{
    FormatRig rig;
    int runs = 0;
    rig.controller->answer = [&](const SentCommand& c, std::vector<uint8_t>&) -> std::optional<bool> {
        if (IsEraseRun(c) && ++runs == 5)
            rig.controller->gone = true;
        return std::nullopt;
    };
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 0);
    EXPECT_EQ(drive->ErrorCode, kResultLostConnection);
    EXPECT_TRUE(Contains(rig.log.Text(), "   ### Err: Disk lost at CE-0, Block=640.\r\n")) << rig.log.Text();
    EXPECT_EQ(rig.board.Snapshot(0).statusText, "7 %, Erase All - Lost Connection");
}

// A refused run is not by itself a reason to stop: all 64 runs are sent and the result is still 1.
// Only a disk that is gone, as in the test before, ends the erase.
TEST(EraseAll, FailedRunsOfBadBlocksDoNotStopTheErase)
{
    FormatRig rig;
    rig.controller->answer = [&](const SentCommand& c, std::vector<uint8_t>&) -> std::optional<bool> {
        if (IsEraseRun(c))
            return false;
        return std::nullopt;
    };
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 1);
    EXPECT_EQ(EraseRuns(*rig.transport).size(), 8192u / 128);
}

// The probe tries the preset page size first and then the other one. If neither answers, the
// controller is reset once and both are tried again. If that fails too, the preset stays and the
// erase goes on, so EraseAll returns 1 in every case here.
TEST(EraseAll, PageSizeProbe)
{
    const struct {
        uint32_t presetSectors;
        std::vector<uint32_t> answering;  // probe lengths the controller accepts
        std::vector<uint32_t> tried;
        uint32_t sectorsPerPage;
        std::size_t resets;
    } cases[] = {
        {4, {2048}, {2048}, 4, 0},
        {8, {4096}, {4096}, 8, 0},
        {4, {4096}, {2048, 4096}, 8, 0},
        {8, {2048}, {4096, 2048}, 4, 0},
        {4, {}, {2048, 4096, 2048, 4096}, 4, 1},
        {8, {}, {4096, 2048, 4096, 2048}, 8, 1},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        std::vector<uint32_t> tried;
        rig.controller->answer = [&](const SentCommand& cmd, std::vector<uint8_t>&) -> std::optional<bool> {
            if (!IsProbe(cmd))
                return std::nullopt;
            // Probes are recorded before they are answered, so refused lengths appear in the list
            // too. Erase runs have already left through the empty optional above.
            tried.push_back(cmd.length);
            return std::find(c.answering.begin(), c.answering.end(), cmd.length) != c.answering.end();
        };
        auto drive = EraseDrive(rig);
        // Set before EraseAll, because the preset decides which length is tried first.
        drive->Flash.SectorsPerPage = c.presetSectors;
        drive->Flash.BlockKB = 128;
        EXPECT_EQ(drive->EraseAll(), 1);
        EXPECT_EQ(tried, c.tried) << c.presetSectors;
        EXPECT_EQ(drive->Flash.SectorsPerPage, c.sectorsPerPage);
        // A block of 128 KB is 256 sectors: 64 pages with a preset of 4, 32 with a preset of 8.
        // The count follows the preset even when the probe settles on the other page size.
        EXPECT_EQ(drive->Flash.PagesPerBlock, 128 / c.presetSectors * 2) << "from the preset block size";
        EXPECT_EQ(rig.Sent(0xFF, 0x1D).size(), c.resets);
        // The two log lines are neighbours only when 4 K was the last size tried before the reset,
        // which needs a preset of 4. A preset of 8 ends its first round with 2 K.
        EXPECT_EQ(Contains(rig.log.Text(), "   Try 4 K\r\n   --> Reset it\r\n"), c.resets && c.presetSectors == 4);
        // A reset is followed by one new search for the boot block; without a reset there is none.
        EXPECT_EQ(rig.steps.Count("FindBootBlock"), static_cast<int>(c.resets));
    }
}

TEST(EraseAll, OpeningLinesAndTheFamilyOfTheEraseRoutine)
{
    // Firmware A4 has its own erase routine, while A7 and A9 both take the one of A6.
    const struct {
        uint8_t firmware;
        const char* opening;
        uint8_t routineFill;  // the maker file's fill byte the erase page begins with
    } cases[] = {
        {0xA4, "   Open R743 class (Handle:00000001,FW:A4)...\r\n   F/W Ver = A4\r\n",
         test::ControllerFill(MakerFile::EraseReadA4)},
        {0xA7, "   Open R743 class (Handle:00000001,FW:A7)...\r\n   F/W Ver = A7\r\n",
         test::ControllerFill(MakerFile::EraseReadA6)},
        {0xA9, "   Open R743 class (Handle:00000001,FW:A9)...\r\n   F/W Ver = A9\r\n",
         test::ControllerFill(MakerFile::EraseReadA6)},
    };
    for (const auto& c : cases) {
        FormatRig rig(c.firmware);
        auto drive = EraseDrive(rig);
        EXPECT_EQ(drive->EraseAll(), 1);
        EXPECT_TRUE(Contains(rig.log.Text(), std::string("   [Erase All] 4\r\n") + c.opening)) << rig.log.Text();
        const auto runs = EraseRuns(*rig.transport);
        ASSERT_FALSE(runs.empty());
        // The routine travels as the data of the erase command, so its first byte tells which
        // maker file it was taken from.
        EXPECT_EQ(runs[0].dataOut[0], c.routineFill) << int(c.firmware);
    }
}

// With no ID and no block size the geometry can't be worked out, and EraseAll must give up before
// the first erase command is sent.
TEST(EraseAll, NoBlockSizeIsAParameterError)
{
    FormatRig rig;
    rig.controller->idTable.fill(0xFF);  // nothing identified, no block size preset
    auto drive = EraseDrive(rig);
    EXPECT_EQ(drive->EraseAll(), 0);
    EXPECT_EQ(drive->ErrorCode, kResultBadFlash);
    EXPECT_TRUE(EraseRuns(*rig.transport).empty());
}

TEST(EraseAll, UnidentifiedFlashWithABlockSizeErasesTheDefaultBlockCount)
{
    FormatRig rig;
    rig.controller->idTable.fill(0xFF);
    auto drive = EraseDrive(rig);
    // This one value separates the case from the parameter error above: a block size is enough to
    // go on without an ID. The block count falls back to 0x4000 = 16384, which makes 128 runs, and
    // 128 KB with 4 sectors to a page gives the 64 pages in the log.
    drive->Flash.BlockKB = 128;
    EXPECT_EQ(drive->EraseAll(), 1);
    EXPECT_EQ(EraseRuns(*rig.transport).size(), 0x4000u / 128);
    EXPECT_TRUE(Contains(rig.log.Text(), "   [ FLash : 16384, 64, 4 ]\r\n"));
}

// On the simulator: blocks that hold data before the erase-all answer the scan as
// erased afterwards, on every chip enable.
TEST(EraseAll, SimulatedDiskIsErasedOnEveryChipEnable)
{
    auto bus = std::make_shared<sim::SimBus>();
    // Has to be in place before the drive is built, since its constructor already sends commands.
    test::TransportScope scope(std::make_shared<sim::SimTransport>(bus));
    test::FastClockScope clock;
    std::string error;
    std::optional<sim::SimDiskModel> loaded =
        sim::LoadModelFile(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/samsung-slc-2g-2ce.ini", &error);
    ASSERT_TRUE(loaded) << error;
    sim::SimDiskModel model = *loaded;
    // Without factory bad blocks, each block chosen below can be written and scanned, whatever its
    // number.
    model.faults.factoryBadPermille = 0;
    const DeviceHandle device = bus->Plug(1, std::make_shared<sim::SimDisk>(model));
    DriveContext context;
    context.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
    CErase drive(device, context);
    StringLog log;
    drive.Log = &log;
    ASSERT_EQ(drive.IdentifyFlash(), 1);
    const std::vector<uint8_t> page(SectorTransferLength(4), 0x3C);
    // 64 pages of 4 sectors make 256 sectors, so block 8192 starts at sector 2097152.
    const uint32_t sectorsPerBlock = 64 * 4;
    // The edges matter most: the first and last block of the disk, and 8191 and 8192 on either
    // side of the border between the two chip enables.
    const std::vector<uint32_t> written = {0, 1, 4095, 8191, 8192, 12000, 16383};
    for (uint32_t block : written)
        ASSERT_EQ(drive.WriteSectors(block * sectorsPerBlock, 4, page, true), 1);
    // Scans a single block and returns its status byte. The buffer starts as zeros, which is also
    // the status of an erased block, so the check of the return value is what exposes a scan that
    // failed.
    auto status = [&](uint32_t block) {
        std::array<uint8_t, 512> s{};
        EXPECT_EQ(drive.ScanBlocks(static_cast<uint16_t>(block), 1, s), 1);
        return s[0];
    };
    // Proves that the blocks really hold data first; otherwise the 0x00 after the erase would show
    // nothing.
    for (uint32_t block : written)
        ASSERT_EQ(status(block), 0x55) << block;

    EXPECT_EQ(drive.EraseAll(), 1) << log.Text();
    for (uint32_t block : written)
        EXPECT_EQ(status(block), 0x00) << block;
    // Both chip enables are listed with their own 8192 blocks, so two of them are not mistaken for
    // a forced chip enable.
    EXPECT_TRUE(Contains(log.Text(), "   CE-0, Block=8192\r\n   CE-1, Block=8192\r\n"));
}

} // namespace
} // namespace velmira
