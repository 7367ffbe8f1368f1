// The block allocation on simulated disks of several models: what it writes is read
// back from the flash and checked against the page layouts (every block used once,
// windows and information page agreeing, the disk size), then its failure paths.
// The best-block list, the boot-block search and the firmware install are stood in
// for by a small source, so these tests see the allocation's own work.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "format/block_allocation.h"
#include "format/boot_page.h"
#include "format/defect_scan.h"
#include "format/low_level_format.h"
#include "format/r743_byte.h"
#include "format/format_test_support.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

// The fixture plugs simulated disks into a bus, identifies and scans them, and hands out drives
// whose commands pass through a transport that can refuse writes to chosen blocks. AllocateBlocks
// then runs with TestSources deciding the boot, firmware and best blocks, and the tests compare
// the resulting state, log and flash pages. A return of 1 does not mean success: a failed write
// also returns 1, so ErrorCode has to be checked with it. The Taking tests at the end skip the
// whole allocation and drive BlockTaker directly on maps of a few blocks.
const std::filesystem::path kSourceDir = VELMIRA_SOURCE_DIR;

// The boot block at the top of the flash, the firmware in blocks 4 and 8 of chip
// enable 0, a best-block list given by the test.
class TestSources final : public AllocationSources {
public:
    // Only references are kept, so the drive and its state have to outlive the sources. Every
    // block handed out changes that shared state at once.
    TestSources(CDrive& drive, FormatState& state) : drive_(drive), state_(state) {}

    // The best-block list, its blocks reserved out of the map as the format does
    // before every attempt.
    void SetBest(std::vector<uint16_t> list)
    {
        // The listed blocks leave the working map here. Otherwise the general allocation could
        // hand out the same block a second time.
        best = std::move(list);
        for (uint16_t block : best)
            Take(block);
    }

    uint16_t TakeFirstBest() override { return Pop(best.begin(), best.end()); }
    // The same search over reverse iterators gives the last entry still free, so the two methods
    // consume one list from opposite ends.
    uint16_t TakeLastBest() override { return Pop(best.rbegin(), best.rend()); }
    uint32_t TestPages(uint16_t block) override { return failingPages.count(block) != 0 ? 9 : 0; }
    int PlaceBootBlock(uint16_t& boot) override
    {
        boot = kNoBlock;
        if (!bootAvailable)
            return 0;
        // Testing before decrementing lets the unsigned counter run from TotalBlocks - 1 down to 0
        // without wrapping, so the highest usable block becomes the boot block.
        for (uint32_t b = drive_.Flash.TotalBlocks; b-- > 0;)
            if (BlockUsable(state_.Maps.GoodBlockMap, b)) {
                Take(b);
                boot = static_cast<uint16_t>(b);
                return 1;
            }
        return 0;
    }
    int PlaceFirmware(uint16_t& first, uint16_t& second) override
    {
        // Both outputs are cleared before the failure return, so a caller that ignores the code
        // still sees kNoBlock and not an old number.
        first = second = kNoBlock;
        if (firmwareCode != 0)
            return firmwareCode;
        // The two numbers are fixed and taken without a check. A model used in a passing test
        // therefore needs blocks 4 and 8 usable, which the use() check on them confirms.
        Take(4);
        Take(8);
        first = 4;
        second = 8;
        state_.System.IspCopyIndex = 1;
        state_.System.IspCopyStride = 2;
        return 0;
    }

    std::vector<uint16_t> best;  // kNoBlock = used
    std::set<uint16_t> failingPages;
    bool bootAvailable = true;
    int firmwareCode = 0;

private:
    // Templated on the iterator so that forward and reverse searches share the code. The entry is
    // overwritten in place and the list keeps its length, so a block is given once and an
    // exhausted list yields kNoBlock.
    template <typename It>
    uint16_t Pop(It begin, It end)
    {
        for (It it = begin; it != end; ++it)
            if (*it != kNoBlock) {
                const uint16_t block = *it;
                *it = kNoBlock;
                return block;
            }
        return kNoBlock;
    }
    void Take(uint32_t block)
    {
        // The count drops only when the block was still usable, so taking it twice does not count
        // it twice. The test against zero keeps the unsigned count from wrapping.
        if (BlockUsable(state_.Maps.GoodBlockMap, block) && drive_.Flash.GoodBlocks > 0)
            --drive_.Flash.GoodBlocks;
        MarkBlockBad(state_.Maps.GoodBlockMap, block);
    }

    CDrive& drive_;
    FormatState& state_;
};

// Fails every write to the given blocks, forwarding everything else to the simulator.
class FailingWrites final : public ScsiTransport {
public:
    explicit FailingWrites(std::shared_ptr<ScsiTransport> inner) : inner_(std::move(inner)) {}
    bool Execute(DeviceHandle device, ScsiCommand& command) override
    {
        // The command's sector address is turned into a block number: with 256 sectors per block,
        // sector 65,536 belongs to block 0x0100. The zero test comes before the division because
        // sectorsPerBlock stays 0 until Disk has identified a flash.
        if (command.cdb[0] == 0xFF && command.cdb[1] == 0x09 && sectorsPerBlock != 0 &&
            blocks.count(Get32(&command.cdb[4]) / sectorsPerBlock) != 0)
            return false;
        return inner_->Execute(device, command);
    }
    const char* Name() const override { return "failing writes"; }

    std::set<uint32_t> blocks;
    uint32_t sectorsPerBlock = 0;

private:
    std::shared_ptr<ScsiTransport> inner_;
};

// Members are built in declaration order, and that order matters: writes_ wraps a transport on
// bus_, and scope_ installs writes_. Drives keep pointers to log and stop, so they must not
// outlive the fixture; the tests hold them as locals.
class BlockAllocation : public ::testing::Test {
protected:
    BlockAllocation()
        : bus_(std::make_shared<sim::SimBus>()), writes_(std::make_shared<FailingWrites>(
                                                     std::make_shared<sim::SimTransport>(bus_))),
          scope_(writes_)
    {
        // The scaled clock shortens the waits in the drive code. The destructor puts the real
        // clock back so that later tests in the same process do not inherit it.
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
    }
    ~BlockAllocation() override { SetStationClock(std::make_shared<RealClock>()); }

    // A drive on a fresh disk of the model, identified, with every block usable.
    std::unique_ptr<CR743Byte> Disk(const std::string& modelName)
    {
        std::string error;
        auto model = sim::FindModel(kSourceDir / "data" / "sim", modelName, &error);
        EXPECT_TRUE(model) << error;
        // Each disk gets a port of its own, which lets one test call Disk repeatedly and start
        // from fresh flash every time.
        const DeviceHandle device = bus_->Plug(port_++, std::make_shared<sim::SimDisk>(*model));
        DriveContext context;
        context.Controller = ControllerData::Load(kSourceDir / "data" / "controller");
        context.UserBreak = &stop;
        context.DetailLogLevel = 1;
        auto drive = std::make_unique<CR743Byte>(device, context);
        drive->Log = &log;
        // The geometry is cleared before identification, so the nonzero values used further down
        // come from IdentifyFlash and not from defaults.
        drive->Flash.SectorsPerPage = 0;
        drive->Flash.BlockKB = 0;
        drive->Flash.NewIdFlash = model->newId ? 1 : 0;
        EXPECT_EQ(drive->IdentifyFlash(), 1);
        // The scan leaves the factory's bad blocks out, as the format's scan does.
        MarkAllUsable(drive->State.Maps.GoodBlockMap);
        EXPECT_EQ(ScanAllBlocks(*drive, drive->State.Maps, drive->State.System), 1);
        // Saved after the scan and before any allocation: the saved map and count are the starting
        // point that the tests compare with and that a retry returns to.
        drive->State.Maps.SaveGoodBlocks(drive->Flash.GoodBlocks);
        // The option block's defaults as the format takes them: ID22 211, ID25 1, ID29 1.
        drive->Options().SetU8(32, 1);
        drive->Options().SetU8(FeatureOptions::kId22, 211);
        drive->Options().SetU8(FeatureOptions::kFlags88, 0x05);
        // The flash parameters carry copies of these two options, so they are filled in after the
        // option block has been set.
        drive->Flash.SpecialOption2 = drive->Options().U8(FeatureOptions::kId22);
        drive->Flash.SpecialOption3 = drive->Options().U8(FeatureOptions::kFlags88);
        // Only known after identification. From here on FailingWrites can match addresses to
        // blocks.
        writes_->sectorsPerBlock = drive->Flash.PagesPerBlock * drive->Flash.SectorsPerPage;
        return drive;
    }

    std::vector<uint8_t> ReadPage(CDrive& drive, uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> image(2560, 0);
        // Pages are addressed by sector: block 0x0100, page 2, with 64 pages of 4 sectors gives
        // (256 x 64 + 2) x 4 = 65,544. Four sectors are read whatever the page size, and the spare
        // bytes follow the 2048 data bytes in the image, from 0x800.
        const uint32_t address = (block * drive.Flash.PagesPerBlock + page) * drive.Flash.SectorsPerPage;
        EXPECT_EQ(drive.ReadSectors(address, 4, image, true), 1) << block << ":" << page;
        return image;
    }

    std::shared_ptr<sim::SimBus> bus_;
    std::shared_ptr<FailingWrites> writes_;
    test::TransportScope scope_;
    std::atomic<bool> stop{false};
    StringLog log;
    FormatSettings settings;
    // Passed by reference and set by the allocation to a bin number counted from 1. It lives in
    // the fixture, so a test that runs several allocations has to reset it if the start value
    // matters.
    uint32_t bin = 0;
    int port_ = 1;
};

uint16_t Be16(const std::vector<uint8_t>& page, std::size_t at)
{
    return static_cast<uint16_t>(page[at] << 8 | page[at + 1]);
}

// Walks from the structures in memory to the information page, from there to each window page and
// on to the data blocks it lists. Every block met is entered in one map, so a block with two uses
// is caught wherever the second use appears.
TEST_F(BlockAllocation, EveryBlockOnceAndTheStructuresAgreeOnSeveralModels)
{
    const char* models[] = {"samsung-slc-1g", "samsung-slc-2g-2ce", "samsung-mlc-1g", "samsung-mlc-4k-2g",
                            "toshiba-slc-abl-256m", "hynix-mlc-1g"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        log = StringLog{};
        auto drive = Disk(name);
        FormatState& state = drive->State;
        // These settings turn both caches on. With Dirc at 2 the first eight directory entries are
        // filled and the other eight stay kNoBlock, as checked below.
        state.Allocation.Fatc = 1;
        state.Allocation.Dirc = 2;
        // A copy, not a reference, taken before the allocation: blocks have to be judged against
        // the map as it was at the start.
        const BlockMap usable = state.Maps.SavedBlockMap;
        TestSources sources(*drive, state);
        ASSERT_EQ(AllocateBlocks(*drive, state, settings, bin, sources), 1) << log.Text();
        ASSERT_EQ(drive->ErrorCode, kResultPassed) << log.Text();
        const SystemStructures& st = state.Structures;
        // The structures are read at the first page of the chosen list, which is not page 0 on
        // every flash; the ABL list, for instance, starts at page 2.
        const uint32_t first = state.Pages.FirstListPage;

        // Every block the structures name, read from the flash where possible.
        std::map<uint16_t, std::string> owner;
        // emplace leaves an existing entry alone, so the message can name both the first owner and
        // the new one. The ASSERTs leave only this lambda, and the test itself goes on.
        auto use = [&](uint16_t block, const std::string& what) {
            ASSERT_NE(block, kNoBlock) << what;
            ASSERT_TRUE(BlockUsable(usable, block)) << what << " " << block;
            const auto [it, fresh] = owner.emplace(block, what);
            EXPECT_TRUE(fresh) << std::hex << block << " is both " << it->second << " and " << what;
        };
        use(state.System.BootBlock, "boot");
        use(4, "firmware");
        use(8, "firmware");
        use(st.InfoBlock, "info");
        use(st.AuxBlock, "aux");
        use(st.SpareBlock, "spare block");
        use(st.FatTableBlock, "FAT table");
        for (uint16_t b : st.FatBlocks)
            use(b, "FAT cache");
        for (std::size_t i = 0; i < 8; ++i)
            use(st.DircBlocks[i], "directory cache");
        for (std::size_t i = 8; i < 16; ++i)
            EXPECT_EQ(st.DircBlocks[i], kNoBlock);

        const std::vector<uint8_t> info = ReadPage(*drive, st.InfoBlock, first);
        EXPECT_EQ(info[0x800], 0x40);
        ASSERT_GT(st.WindowCount, 0u);
        uint32_t listedBlocks = 0;
        for (uint32_t w = 0; w < st.WindowCount; ++w) {
            const uint16_t windowBlock = Be16(info, 2 * w);
            use(windowBlock, "window " + std::to_string(w));
            const std::vector<uint8_t> page = ReadPage(*drive, windowBlock, first);
            EXPECT_EQ(page[0x800], 0x10);
            // A window page carries its own block number in the spare bytes, low byte at 0x811 and
            // high byte at 0x821, so a page written to the wrong block would show here.
            EXPECT_EQ(page[0x811], windowBlock & 0xFF);
            EXPECT_EQ(page[0x821], windowBlock >> 8);
            for (std::size_t at : {1536u + 450, 1536u + 452, 1536u + 454, 1536u + 456, 1536u + 467})
                use(Be16(page, at), "window information");
            uint32_t entries = 0;
            // A full window has no end marker, since its 512 entries fill the table completely.
            // The bound has to be tested first, or the loop would read on into the bytes behind
            // it.
            while (entries < 512 && Be16(page, 2 * entries) != kNoBlock) {
                const uint16_t block = Be16(page, 2 * entries);
                use(block, "data");
                // Only the first block of a pair is read back. Its tag holds the pair index: entry
                // 10 is pair 5, and entry 510 is pair 255, the highest a window has, so the index
                // fits one byte.
                if (entries % 2 == 0) {
                    const std::vector<uint8_t> tag = ReadPage(*drive, block, first);
                    EXPECT_EQ(tag[0x801], (entries / 2) & 0xFF) << "pair index in the data tag, window " << w << " entry " << entries << " block " << block;
                    EXPECT_EQ(tag[0x800], 0xF0);
                }
                ++entries;
            }
            EXPECT_EQ(entries % 2, 0u);
            // Both blocks of a pair lie in the same half of their chip enable.
            const uint16_t halfCe = drive->Flash.HalfCEBlocks;
            // Two blocks share a half when they agree in the HalfCEBlocks bit. With 0x1000, blocks
            // 0x0FFF and 0x1000 differ in it, while 0x1000 and 0x1001 do not. The second two-plane
            // layout is left out of this check.
            if (drive->Flash.TwoPlaneParam2 == 0) {
                for (uint32_t e = 0; e + 1 < entries; e += 2)
                    EXPECT_EQ((Be16(page, 2 * e) ^ Be16(page, 2 * e + 2)) & halfCe, 0)
                        << "window " << w << " pair " << e / 2;
            }
            if (w + 1 < st.WindowCount)
                EXPECT_EQ(entries, 512u) << "only the last window may be short";
            else
                EXPECT_EQ(entries / 2, st.LastWindowPairs);
            // The sum over all windows is what the disk size is checked against further down.
            listedBlocks += entries;
        }
        // The eight filled directory entries are stored on the information page as two-byte
        // numbers from byte 512, so byte 526 belongs to entry 7.
        for (std::size_t i = 512; i < 528; i += 2)
            EXPECT_EQ(Be16(info, i), st.DircBlocks[(i - 512) / 2]);

        const std::vector<uint8_t> spare = ReadPage(*drive, st.SpareBlock, first);
        const uint32_t spares = Be16(spare, 2);
        EXPECT_EQ(spares, st.SpareCount);
        for (uint32_t i = 0; i < spares; ++i)
            use(Be16(spare, 512 + 2 * i), "spare");

        // The disk is the listed data blocks, and the boot page says so.
        const uint32_t perBlock = drive->Flash.PagesPerBlock * drive->Flash.SectorsPerPage;
        // MaxLba is the address of the last sector, counted from zero, hence the + 1: 4006 blocks
        // of 256 sectors give 1,025,536 sectors and a MaxLba of 1,025,535.
        EXPECT_EQ(st.MaxLba + 1, listedBlocks * perBlock);
        EXPECT_EQ(bin, 1u) << "no bins set: the first, unset bin";
        const std::vector<uint8_t> boot = ReadPage(*drive, state.System.BootBlock, 0);
        EXPECT_EQ(GetBe32(&boot[0]), 0x5AA5A55Au);
        EXPECT_EQ(GetBe32(&boot[8]), st.MaxLba);
        EXPECT_EQ(boot[21], st.WindowCount);
        EXPECT_EQ(Be16(boot, 34), st.InfoBlock);
        EXPECT_EQ(Be16(boot, 46), st.SpareBlock);
        EXPECT_EQ(Be16(boot, 12), st.AuxBlock);
        EXPECT_EQ(boot[43], drive->FirmwareVersion);
        EXPECT_EQ(Get16(&drive->Options().bytes[36]), st.ClusterOffset) << "the cluster offset in the option block";
        // Page sector and setting sector follow the boot page.
        const std::vector<uint8_t> pageSector = ReadPage(*drive, state.System.BootBlock, 1);
        // Page 1 of the boot block holds the page list and page 2 the option block. Both are
        // compared with the state in memory after the allocation, so a change made later than the
        // write would be caught.
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(pageSector[i], state.Pages.PageList[i]);
        const std::vector<uint8_t> setting = ReadPage(*drive, state.System.BootBlock, 2);
        for (std::size_t i = 0; i < 96; ++i)
            EXPECT_EQ(setting[i], drive->Options().bytes[i]) << i;
    }
}

// Needs no disk, because the choice depends only on the flash parameters, the firmware byte and
// the sorting state. The first five entries are enough to tell the lists apart, and the page count
// shows the reduced modes: 128 pages become 64, 32 or 16.
TEST(AllocationPageList, ByFlashAndPageMode)
{
    const struct {
        const char* name;
        uint32_t toshiba, planeCode, abl, mlc;
        uint8_t firmware;
        uint32_t halfPageMode;
        std::array<uint8_t, 5> first;
        uint32_t usable;
    } cases[] = {
        {"SLC: pages 0..63", 0, 1, 0, 0, 0xA4, 0, {0, 1, 2, 3, 4}, 128},
        {"ABL: pages of odd pairs", 0, 1, 1, 0, 0xA4, 0, {2, 3, 6, 7, 10}, 128},
        {"ABL on 0xA2: page 0 first", 0, 1, 1, 0, 0xA2, 0, {0, 3, 6, 7, 10}, 128},
        {"MLC: the SLC set", 0, 1, 0, 1, 0xA6, 0, {0, 1, 2, 3, 6}, 128},
        {"Toshiba planes 2: the SLC set over ABL", 1, 2, 1, 0, 0xA4, 0, {0, 1, 2, 3, 6}, 128},
        {"Toshiba plane 1 ABL", 1, 1, 1, 0, 0xA4, 0, {2, 3, 6, 7, 10}, 128},
        {"half pages: the sorting's list", 0, 1, 0, 1, 0xA6, 2, {9, 8, 7, 6, 5}, 64},
        {"quarter pages", 0, 1, 0, 1, 0xA6, 16, {9, 8, 7, 6, 5}, 32},
        {"eighth pages", 0, 1, 0, 1, 0xA6, 32, {9, 8, 7, 6, 5}, 16},
    };
    for (const auto& c : cases) {
        FlashParams flash;
        flash.PagesPerBlock = 128;
        flash.IsToshiba = c.toshiba;
        flash.ToshibaPlaneCode = c.planeCode;
        flash.AblFlash = c.abl;
        flash.MlcLayout = static_cast<uint8_t>(c.mlc);
        SortingState sorting;
        sorting.HalfPageMode = c.halfPageMode;
        // A descending list matches none of the built-in ones, so an outcome of 9, 8, 7 proves
        // that the pages were taken from the sorting.
        for (std::size_t i = 0; i < sorting.TestPageList.size(); ++i)
            sorting.TestPageList[i] = static_cast<uint8_t>(9 - i);
        const PagePlan plan = ChooseAllocationPages(flash, c.firmware, sorting);
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(plan.PageList[i], c.first[i]) << c.name << ", entry " << i;
        // The first list page is the first entry, even when that is not the lowest page: 9 for the
        // descending list.
        EXPECT_EQ(plan.FirstListPage, c.first[0]) << c.name;
        EXPECT_EQ(plan.UsablePagesPerBlock, c.usable) << c.name;
    }
}

// The expected bin counts from 1. When no bin fits, it ends one past the last one set: 3 after two
// bins, 21 after twenty. Automatic mode then fails, while maximum size mode still passes and keeps
// the whole flash.
TEST_F(BlockAllocation, DiskSizeBins)
{
    // 1 GB SLC: 8 blocks per MB. A 500 MB bin takes 1,024,723 sectors: 500.85 MB, 4006 blocks.
    const struct {
        const char* name;
        int mode;
        std::vector<int> bins;
        int result;
        uint8_t code;
        uint32_t bin;
        uint32_t maxLba;  // 0 = the whole flash
    } cases[] = {
        {"fixed size", 1, {500}, 1, 0, 1, 4006 * 256 - 1},
        {"auto: the first bin reached", 2, {4000, 2000, 500}, 1, 0, 3, 4006 * 256 - 1},
        {"auto: no bin reached", 2, {4000, 2000}, 0, kResultSizeNotMet, 3, 0},
        {"max size: every bin too large", 0, std::vector<int>(20, 4000), 1, 0, 21, 0},
        {"max size keeps the whole flash", 0, {500}, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log, the bin table and the bin number belong to the fixture and would carry over.
        // Without clearing the table, the twenty 4000 MB bins of one case would remain behind the
        // single 500 MB bin of the next.
        log = StringLog{};
        auto drive = Disk("samsung-slc-1g");
        settings.DiskSizeMode = c.mode;
        settings.AutoDiskSize = {};
        for (std::size_t i = 0; i < c.bins.size(); ++i)
            settings.AutoDiskSize[i] = c.bins[i];
        TestSources sources(*drive, drive->State);
        bin = 0;
        EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), c.result) << log.Text();
        EXPECT_EQ(drive->ErrorCode, c.code);
        EXPECT_EQ(bin, c.bin);
        const SystemStructures& st = drive->State.Structures;
        if (c.result == 0) {
            EXPECT_TRUE(log.Text().find("   ### Err: Disk only has ") != std::string::npos);
            EXPECT_TRUE(log.Text().find(" blocks, could not meet setting\r\n") != std::string::npos);
        } else if (c.maxLba != 0) {
            EXPECT_EQ(st.MaxLba, c.maxLba);
        } else {
            // Every window but the last holds 256 pairs. Three windows with 10 pairs in the last
            // one would list 2 x (2 x 256 + 10) = 1044 blocks.
            const uint32_t listed = 2 * ((st.WindowCount - 1) * 256 + st.LastWindowPairs);
            EXPECT_EQ(st.MaxLba, listed * 256 - 1);
            EXPECT_GT(listed, 7900u) << "all but the system blocks and spares";
        }
    }
    // Fixed size: the windows are built for the bin's blocks (plus 5 MB), not the flash.
    auto drive = Disk("samsung-slc-1g");
    settings.DiskSizeMode = 1;
    settings.AutoDiskSize = {};
    settings.AutoDiskSize[0] = 0;
    TestSources sources(*drive, drive->State);
    EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), 0);
    EXPECT_TRUE(log.Text().find("   Available blocks are 40\r\n") != std::string::npos) << "(0 + 5) MB x 8";
    EXPECT_EQ(drive->ErrorCode, kResultSizeNotMet) << "an empty fixed bin is never met";
}

// These failures return 0, unlike a failed write, which returns 1. Each case uses a fresh disk, so
// nothing taken by the one before can influence it.
TEST_F(BlockAllocation, HardFailuresEndAtOnce)
{
    {
        auto drive = Disk("samsung-slc-1g");
        TestSources sources(*drive, drive->State);
        sources.bootAvailable = false;
        EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), 0);
        EXPECT_EQ(drive->ErrorCode, kResultBootFailed);
        EXPECT_TRUE(log.Text().find("   ### Error: Can't allocate block for SYSTEM:BOOT\r\n\r\n") != std::string::npos);
    }
    {
        auto drive = Disk("samsung-slc-1g");
        TestSources sources(*drive, drive->State);
        sources.firmwareCode = kResultNoFirmwareBlocks;
        EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), 0);
        EXPECT_EQ(drive->ErrorCode, kResultNoFirmwareBlocks);
        // The source reported no firmware blocks, and the state has to show that instead of a
        // leftover number.
        EXPECT_EQ(drive->State.System.IspBlocks[0], kNoBlock);
        EXPECT_EQ(drive->State.Structures.WindowCount, 0u) << "nothing built after it";
    }
    {
        auto drive = Disk("samsung-slc-1g");
        TestSources sources(*drive, drive->State);
        // The drive was given the address of this flag, so setting it after Disk reaches the
        // allocation without disturbing identification and scan.
        stop = true;
        EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), 0);
        EXPECT_EQ(drive->ErrorCode, kResultUserBreak);
        stop = false;
    }
}

TEST_F(BlockAllocation, AFailedWriteDropsItsBlockAndErasesTheBootBlock)
{
    auto drive = Disk("samsung-slc-1g");
    FormatState& state = drive->State;
    // Read before the allocation so that the test can demand a loss of exactly one block.
    const uint32_t savedBefore = state.Maps.SavedGoodBlocks;
    TestSources sources(*drive, state);
    sources.SetBest({0x0100});  // without FAT cache the first reserved block is the information block
    writes_->blocks = {0x0100};
    EXPECT_EQ(AllocateBlocks(*drive, state, settings, bin, sources), 1);
    EXPECT_EQ(drive->ErrorCode, kResultWriteFailed);
    EXPECT_EQ(state.Structures.InfoBlock, 0x0100);
    EXPECT_TRUE(log.Text().find("   ### Write Error: Info-block(0100).\r\n") != std::string::npos) << log.Text();
    // The block is dropped from the saved map, not just the working one, because a new attempt
    // starts from the saved map and would otherwise meet the block again.
    EXPECT_FALSE(BlockUsable(state.Maps.SavedBlockMap, 0x0100));
    EXPECT_EQ(state.Maps.SavedGoodBlocks, savedBefore - 1);
    const std::vector<uint8_t> boot = ReadPage(*drive, state.System.BootBlock, 0);
    // A written boot page begins with 0x5AA5A55A, so bytes 0 and 3 would both be 0x5A. Reading
    // 0xFF in their place shows the erased state.
    EXPECT_EQ(boot[0], 0xFF) << "a disk never keeps a boot page over unwritten structures";
    EXPECT_EQ(boot[3], 0xFF);
}

TEST_F(BlockAllocation, BootPageMovesOnToTheNextPageAndGivesUpAfterFour)
{
    auto drive = Disk("samsung-slc-1g");
    // TestSources places the boot block at the highest usable block, so failing the last one hits
    // it: 8192 - 1 = 0x1FFF.
    const uint32_t boot = drive->Flash.TotalBlocks - 1;
    writes_->blocks = {boot};
    TestSources sources(*drive, drive->State);
    EXPECT_EQ(AllocateBlocks(*drive, drive->State, settings, bin, sources), 1);
    EXPECT_EQ(drive->ErrorCode, kResultWriteFailed);
    EXPECT_TRUE(log.Text().find("   ### Error: Boot-block(0x1FFF) write failed.\r\n") != std::string::npos)
        << log.Text();
    EXPECT_FALSE(BlockUsable(drive->State.Maps.SavedBlockMap, boot));
}

// Through the format's own attempt loop: the first attempt loses its information
// block, the second goes without it and passes.
TEST_F(BlockAllocation, TheFormatRetriesFromTheSavedMap)
{
    auto drive = Disk("samsung-slc-1g");
    // Three steps are replaced by versions that do the real work and note the call; the remaining
    // ones stay as ScriptedSteps has them.
    struct Steps : test::ScriptedSteps {
        int AllocateBlocks(CDrive& d, FormatState& s, const FormatSettings& f, uint32_t& b) override
        {
            calls.push_back("AllocateBlocks");
            TestSources sources(d, s);
            sources.SetBest(best);
            // Recorded before and after each attempt, so two attempts leave four entries: index 1
            // is the block the first attempt chose, index 3 the choice of the second.
            infoBlocks.push_back(s.Structures.InfoBlock);
            // The qualification is needed: inside this struct the plain name finds the member
            // function and hides the free one.
            const int result = velmira::AllocateBlocks(d, s, f, b, sources);
            infoBlocks.push_back(s.Structures.InfoBlock);
            return result;
        }
        int ScanAllBlocks(CDrive& d, BlockMaps& m, const SystemBlocks& sys) override
        {
            calls.push_back("ScanAllBlocks");
            // Naming FormatSteps goes past the scripted version in between and runs the real scan.
            return FormatSteps::ScanAllBlocks(d, m, sys);
        }
        // The real bulk erase: the retry must start from erased blocks.
        int EraseAllBlocks(CDrive& d, BlockMaps& m, const SystemBlocks& sys, EraseMode mode) override
        {
            calls.push_back("EraseAllBlocks");
            return FormatSteps::EraseAllBlocks(d, m, sys, mode);
        }
        std::vector<uint16_t> best;
        std::vector<uint16_t> infoBlocks;
    } steps;
    steps.best = {0x0100, 0x0200};
    // The block keeps refusing writes for the whole test, so the second attempt can pass only by
    // not writing to it.
    writes_->blocks = {0x0100};
    drive->Steps = &steps;
    drive->Settings = settings;
    // The format goes on to the controller restart, which this bus does not follow.
    drive->Format();
    EXPECT_TRUE(log.Text().find("   Low Level Format DONE\r\n") != std::string::npos) << log.Text();
    EXPECT_EQ(steps.Count("AllocateBlocks"), 2);
    ASSERT_EQ(steps.infoBlocks.size(), 4u);
    EXPECT_EQ(steps.infoBlocks[1], 0x0100);
    EXPECT_NE(steps.infoBlocks[3], 0x0100) << "the second attempt goes without the failed block";
    EXPECT_TRUE(log.Text().find("   *** Re-try 0 (") != std::string::npos);
    EXPECT_GT(drive->State.Structures.WindowCount, 0u);
    // Of the flash's 8192 blocks more than 7000 have to be on the disk. An attempt continuing with
    // the map the first one had used up could not reach that.
    EXPECT_GT(drive->State.Structures.MaxLba, 7000u * 256) << "the retry had the whole flash again";
}

} // namespace
} // namespace velmira

namespace velmira {
namespace {

// The taking rules on small hand-made maps.
class Taking : public BlockAllocation {
protected:
    // The drive's flash reshaped; only `blocks` usable.
    void Shape(CR743Byte& drive, uint32_t total, uint16_t chipBlocks, std::initializer_list<uint16_t> blocks)
    {
        // Everything that selects a special taking rule is switched off here, so a test sets the
        // one it wants after Shape and before it builds its BlockTaker. HalfCEBlocks is not reset
        // and keeps its value.
        FlashParams& f = drive.Flash;
        f.TotalBlocks = total;
        f.ChipBlocks = chipBlocks;
        f.TwoPlaneParam = f.TwoPlaneParam2 = 0;
        f.MlcLayout = 0;
        f.SlcStyleAllocation = 0;
        f.NewIdFlash = 0;
        f.HynixMultiCE = 0;
        drive.State.Maps.GoodBlockMap.fill(0);
        for (uint16_t b : blocks)
            MarkBlockUsable(drive.State.Maps.GoodBlockMap, b);
        drive.State.Maps.SaveGoodBlocks(0);
        // Opened up after the save, so the saved map allows every block while the working map has
        // only those listed.
        MarkAllUsable(drive.State.Maps.SavedBlockMap);
        f.GoodBlocks = static_cast<uint32_t>(blocks.size());
        // The cursors live in the drive's state and not in the taker. Without the reset a second
        // taker in the same test would go on where the first one stopped.
        drive.State.Cursors.Reset();
    }
};

TEST_F(Taking, RegionAllocatorsByParityAndChipEnable)
{
    auto drive = Disk("samsung-slc-1g");
    TestSources sources(*drive, drive->State);
    // Assigned directly, without SetBest, because Shape rebuilds the map and the count afterwards.
    sources.best = {0x0500, 0x0600};
    // Two chip enables of 8192 blocks: the even allocator owns CE 0, the odd CE 1.
    Shape(*drive, 16384, 8192, {0, 1, 8192, 8193});
    BlockTaker two(*drive, drive->State, sources, 0);
    // 16,384 blocks in chips of 8192 make two chip enables, and parity 1 starts in the second,
    // whose first block is 8192.
    EXPECT_EQ(two.TakeBlock(1), 8192);
    EXPECT_EQ(two.TakeBlock(0), 0);
    EXPECT_EQ(two.TakeBlock(1), 8193);
    EXPECT_EQ(two.TakeBlock(1), 1) << "the odd allocator empty: the even one gives";
    EXPECT_EQ(drive->Flash.GoodBlocks, 0u);
    EXPECT_EQ(two.TakeBlock(0), 0x0600) << "then the last free best block";
    EXPECT_EQ(two.TakeReservedBlock(0), 0x0500) << "reserved blocks take the first";
    EXPECT_EQ(two.TakeBlock(0), kNoBlock);

    // Four chip enables: the even allocator visits CE 0 and 2, the odd one CE 1 and 3.
    Shape(*drive, 32768, 8192, {8192, 16384, 24576});
    BlockTaker four(*drive, drive->State, sources, 0);
    // Chip enable 0 has no usable block, so the even allocator moves on to chip enable 2, which
    // starts at 2 x 8192 = 16,384.
    EXPECT_EQ(four.TakeBlock(0), 16384);
    EXPECT_EQ(four.TakeBlock(1), 8192);
    EXPECT_EQ(four.TakeBlock(1), 24576);

    // One chip enable: no odd region at all.
    Shape(*drive, 8192, 8192, {7, 9});
    BlockTaker one(*drive, drive->State, sources, 0);
    // Parity 1 is asked for on purpose: with a single chip enable the request has to be served
    // from the even region.
    EXPECT_EQ(one.TakeBlock(1), 7);
    EXPECT_EQ(one.TakeBlock(1), 9);
}

TEST_F(Taking, ReservedBlocksOfDowngradeFlashPassThePageTest)
{
    auto drive = Disk("samsung-slc-1g");
    TestSources sources(*drive, drive->State);
    sources.failingPages = {3, 4};
    Shape(*drive, 8192, 8192, {3, 4, 5, 6});
    BlockTaker downgrade(*drive, drive->State, sources, kFlashTypeDowngrade);
    EXPECT_EQ(downgrade.TakeReservedBlock(0), 5) << "3 and 4 fail their pages and stay taken";
    EXPECT_EQ(downgrade.TakeBlock(0), 6);
    // The map is rebuilt because the first taker used it up. Block 3 is still listed as failing,
    // so getting it here proves that the page test was not asked.
    Shape(*drive, 8192, 8192, {3, 4, 5, 6});
    BlockTaker normal(*drive, drive->State, sources, 0);
    EXPECT_EQ(normal.TakeReservedBlock(0), 3) << "normal flash: no page test";
}

TEST_F(Taking, TwoPlanePairs)
{
    auto drive = Disk("samsung-slc-1g");
    TestSources sources(*drive, drive->State);
    // Block 4 is missing, which leaves the pairs 0-1, 2-3 and 6-7 and the single block 5.
    // BuildPairs takes the paired blocks out of the map and leaves 5 in it.
    Shape(*drive, 64, 64, {0, 1, 2, 3, 5, 6, 7});
    drive->Flash.TwoPlaneParam = 1;
    BlockTaker taker(*drive, drive->State, sources, 0);
    taker.BuildPairs();
    EXPECT_TRUE(BlockUsable(drive->State.Maps.GoodBlockMap, 5)) << "5 has no partner";
    EXPECT_FALSE(BlockUsable(drive->State.Maps.GoodBlockMap, 6));
    uint16_t a = 0, b = 0;
    taker.TakePair(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(taker.TakeBlock(0), 5) << "single blocks first";
    // With no single block left, the pair 2-3 is split: 2 is returned now and 3 has to come out at
    // the next call, before another pair is touched.
    EXPECT_EQ(taker.TakeBlock(0), 2) << "then a pair, its partner kept";
    EXPECT_EQ(taker.TakeBlock(1), 3);
    taker.TakePair(a, b);
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(drive->Flash.GoodBlocks, 0u);
    taker.TakePair(a, b);
    // An empty supply shows in the second number, so callers have to test b; nothing is promised
    // here about a.
    EXPECT_EQ(b, kNoBlock);

    // The second two-plane layout pairs b with b + 2.
    Shape(*drive, 64, 64, {0, 2, 4, 6, 9});
    // Both flags are needed for this layout. Blocks 0, 2, 4 and 6 form 0-2 and 4-6, while 9 would
    // need 11 and stays single.
    drive->Flash.TwoPlaneParam = 1;
    drive->Flash.TwoPlaneParam2 = 1;
    BlockTaker apart(*drive, drive->State, sources, 0);
    apart.BuildPairs();
    apart.TakePair(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    apart.TakePair(a, b);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(apart.TakeBlock(0), 9);
}

TEST_F(Taking, WindowPairsStayInOneHalfOfTheChipEnable)
{
    auto drive = Disk("samsung-slc-1g");
    TestSources sources(*drive, drive->State);
    uint16_t a = 0, b = 0;
    // Halves of 4 blocks: 3 | 4 5 6 7.
    Shape(*drive, 16, 16, {3, 4, 5, 9});
    drive->Flash.HalfCEBlocks = 4;
    BlockTaker taker(*drive, drive->State, sources, 0);
    // 3 ^ 4 is 7, which has bit 4 set, so the two lie in different halves. The next block gives 5
    // ^ 4 = 1, without that bit, and takes the place of 3.
    ASSERT_TRUE(taker.TakeWindowPair(a, b));
    EXPECT_EQ(a, 5) << "3 and 4 straddle; 5 agrees with 4 and replaces 3";
    EXPECT_EQ(b, 4);
    EXPECT_FALSE(taker.TakeWindowPair(a, b)) << "9 alone: no pair";
    EXPECT_EQ(b, kNoBlock);

    // A further block that fits neither is dropped (the bits of 6: 3 -> 01, 4 -> 10,
    // 8 -> 00, 10 -> 01).
    Shape(*drive, 16, 16, {3, 4, 8, 10});
    drive->Flash.HalfCEBlocks = 6;
    BlockTaker drop(*drive, drive->State, sources, 0);
    // Under mask 6 block 3 gives 2, 4 gives 4, 8 gives 0 and 10 gives 2. Block 10 therefore
    // matches 3 and takes the second place from 4.
    ASSERT_TRUE(drop.TakeWindowPair(a, b));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 10) << "8 agrees with neither; 10 agrees with 3";
    EXPECT_FALSE(BlockUsable(drive->State.Maps.GoodBlockMap, 8));

    // The second two-plane layout never lists neighbours.
    Shape(*drive, 16, 16, {2, 3, 6});
    // A zero mask makes every two blocks agree in their half, so only the rule about neighbours is
    // at work.
    drive->Flash.HalfCEBlocks = 0;
    drive->Flash.TwoPlaneParam2 = 1;
    BlockTaker apart(*drive, drive->State, sources, 0);
    ASSERT_TRUE(apart.TakeWindowPair(a, b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 6) << "6 has the parity of 2 and replaces 3";
}

TEST_F(Taking, MlcPairsComeFromBothHalvesOfOneDie)
{
    auto drive = Disk("samsung-slc-1g");
    TestSources sources(*drive, drive->State);
    // Four dies of 64 blocks: halves of 32.
    Shape(*drive, 256, 256, {0, 1, 32, 64, 96, 97});
    drive->Flash.MlcLayout = 1;
    // 256 blocks in dies of 64 put 0, 1 and 32 in die 0, and 64, 96 and 97 in die 1, whose upper
    // half begins at 96.
    drive->Flash.BlocksPerDie = 64;
    BlockTaker taker(*drive, drive->State, sources, 0);
    taker.StartWindows();
    uint16_t a = 0, b = 0;
    taker.TakePair(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 32);
    // Block 1 has no partner left in the upper half of die 0, and a pair may not reach into
    // another die, so both blocks come from die 1.
    taker.TakePair(a, b);
    EXPECT_EQ(a, 64) << "die 0 has one block left: it is dropped and die 1 serves";
    EXPECT_EQ(b, 96);
    EXPECT_FALSE(BlockUsable(drive->State.Maps.GoodBlockMap, 1)) << "the dropped block stays taken";
    // Only 97 remains, in the upper half of its die. No pair can be made, and the block is used up
    // in the attempt just like block 1 before it.
    taker.TakePair(a, b);
    EXPECT_EQ(b, kNoBlock);
    EXPECT_FALSE(BlockUsable(drive->State.Maps.GoodBlockMap, 97));
}

} // namespace
} // namespace velmira
