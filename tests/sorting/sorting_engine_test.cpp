// The sorting engine against the simulated controller: the passes by method and
// patterns, the stop, the entry's early returns, the re-sort decision after the first
// result, and the three tests' commands and results. The page-mode and conversion
// steps are scripted here.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "drive/block_addresses.h"
#include "sorting/best_blocks.h"
#include "sorting/sorting_engine.h"
#include "sorting/sorting_methods.h"
#include "sorting/sorting_test.h"
#include "sorting/test_pages.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

// Scripted page-mode and conversion steps.
struct ScriptedSortingSteps : SortingSteps {
    // Each scripted step appends its name and the arguments the tests care about, so one vector
    // comparison checks which steps ran, in what order and with what values.
    std::vector<std::string> calls;
    std::vector<int> mapAtConvert;    // the map's first entry at each conversion
    std::vector<int> blocksAtConvert; // the good-block map's first byte at each conversion (each leaves its number)
    uint32_t firstMode = 0;           // AutoSelectPageMode's answer
    std::deque<uint32_t> goodCounts;  // GoodBlocks after each conversion (the last one repeats)
    bool halfPage = false;
    uint32_t hpMode = 2;              // AutoHpSorting's answer
    int reSort2Result = 1;
    uint32_t reSort2Count = 64;
    // Null means no stop. Otherwise the search raises the flag it points to, so the stop arrives
    // after the run has begun but before its first test.
    std::atomic<bool>* stopOnSearch = nullptr;
    bool acceptOldTable = false;

    // An accepted table is reported by clearing SortingTestsRun, not by the return value, which is
    // 1 either way.
    int SearchOldDefectTable(SortingRun& run) override
    {
        calls.push_back("Search");
        if (acceptOldTable)
            run.Sorting.SortingTestsRun = 0;
        if (stopOnSearch)
            *stopOnSearch = true;
        return 1;
    }
    // The answer is scripted and does not depend on the arguments; these only show up in the call
    // text, with allowFine as 0 or 1.
    uint32_t AutoSelectPageMode(SortingRun&, int pageMode, uint32_t blocks, bool allowFine) override
    {
        calls.push_back("Select(" + std::to_string(pageMode) + "," + std::to_string(blocks) + "," +
                        std::to_string(allowFine) + ")");
        return firstMode;
    }
    // Both snapshots are taken before the map byte is overwritten with this conversion's number.
    // The first conversion leaves 1 and the second leaves 2, so a third that finds 1 proves that
    // the engine put the first result's map back in between.
    void ConvertToGoodBlockMap(SortingRun& run, uint32_t) override
    {
        calls.push_back("Convert(" + std::to_string(run.Sorting.HalfPageMode) + ")");
        // -1 stands for an empty map, to keep it apart from a first entry with 0 errors.
        mapAtConvert.push_back(run.Sorting.PageErrorMap.empty() ? -1 : run.Sorting.PageErrorMap[0]);
        blocksAtConvert.push_back(run.Maps.GoodBlockMap[0]);
        run.Maps.GoodBlockMap[0] = static_cast<uint8_t>(blocksAtConvert.size());
        // With no scripted counts the drive keeps its own GoodBlocks.
        if (!goodCounts.empty()) {
            run.Drive.Flash.GoodBlocks = goodCounts.front();
            if (goodCounts.size() > 1)
                goodCounts.pop_front();
        }
    }
    void ConvertSelectedPages(SortingRun&, uint32_t, uint32_t count) override
    {
        calls.push_back("ConvertSelected(" + std::to_string(count) + ")");
    }
    bool HalfPageResortingAvailable() const override { return halfPage; }
    // Fills the map with 9 so that a later conversion can tell a restored map, which starts with
    // 0, from the one the re-sort left.
    uint32_t AutoHpSorting(SortingRun& run, uint32_t) override
    {
        calls.push_back("HpSorting");
        std::fill(run.Sorting.PageErrorMap.begin(), run.Sorting.PageErrorMap.end(), uint8_t{9});
        return hpMode;
    }
    // Hands back the current mode unchanged, so the conversion that follows is logged with the
    // same number as the one before it.
    uint32_t AutoHpReSorting(SortingRun& run, uint32_t) override
    {
        calls.push_back("HpReSorting");
        return run.Sorting.HalfPageMode;
    }
    // Only a non-zero result touches the map, the mode and the count. A declined re-sort (0)
    // therefore leaves the first result's state as it was, and the test can expect mode 0 at the
    // end.
    int AutoHpReSorting2(SortingRun& run, bool reSort, uint32_t, uint32_t& count) override
    {
        calls.push_back(std::string("HpReSorting2(") + (reSort ? "1" : "0") + ")");
        if (reSort2Result != 0) {
            std::fill(run.Sorting.PageErrorMap.begin(), run.Sorting.PageErrorMap.end(), uint8_t{9});
            run.Sorting.HalfPageMode = 5;
            count = reSort2Count;
        }
        return reSort2Result;
    }
};

// A drive on a clean simulated flash with a sorting run over its records.
struct EngineRig {
    explicit EngineRig(const std::string& model = "samsung-slc-512m",
                       const std::function<void(sim::SimDiskModel&)>& change = test::CleanFlash)
        : sim(model, change), drive(sim.MakeDrive())
    {
        // Drops whatever was logged while the drive was made, so a test can expect an empty log
        // from a run that returns early.
        sim.log.Clear();
    }

    // The run works on the rig's own records, which is why the tests read rig.sorting after the
    // run; the rig has to outlive it.
    SortingRun Run() { return SortingRun{*drive, maps, sorting, system, settings}; }

    // The "$$$ Test-n" lines in order, as digits.
    std::string TestSequence() const
    {
        std::string seq;
        const std::string text = sim.log.Text();
        // The marker "$$$ Test-" is 9 characters long, so the digit stands at at + 9. Three tests
        // and a closing erase read as "1231".
        for (std::size_t at = text.find("$$$ Test-"); at != std::string::npos; at = text.find("$$$ Test-", at + 1))
            seq += text[at + 9];
        return seq;
    }
    bool Logged(const std::string& line) const { return sim.log.Text().find(line) != std::string::npos; }

    // Has to come before drive, because members are initialised in declaration order and the drive
    // is made from sim.
    test::SimDrive sim;
    std::unique_ptr<CDrive> drive;
    BlockMaps maps;
    SortingState sorting;
    SystemBlocks system;
    SortingSettings settings;
    ScriptedSortingSteps steps;
};

TEST(SortingEngine, PassesByMethodAndPatterns)
{
    struct Case {
        int method, patternNumber;
        bool oldTableAccepted;
        std::string tests;
        const char* header;
    };
    // The number of passes is the third number in the header's brackets times the number behind
    // them, which is patternNumber + 1. Method 4 with pattern number 1 gives 2 x 2 = 4 passes:
    // 123, 23, 123, 23, and then the closing erase 1, together "12323123231".
    const Case cases[] = {
        {1, 0, false, "1231", "   ### Sorting Method(0,16,1)-1, MP(0,0,0) Time=0 ###\r\n"},
        // Test 1 comes before the even passes only.
        {2, 0, false, "123231", "   ### Sorting Method(0,16,2)-1,"},
        {3, 2, false, "123231231", "   ### Sorting Method(1,8,1)-3,"},
        {4, 1, false, "12323123231", "   ### Sorting Method(1,8,2)-2,"},
        // A table that satisfies the settings: no passes, the final erase still runs.
        {5, 0, true, "1", "   ### Sorting Method(1,4,1)-1,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        EngineRig rig;
        rig.settings.SortingMethodIndex = c.method;
        rig.settings.SortingPatternNumber = c.patternNumber;
        // The search step runs only when this is set, so "Search" is expected in the calls of the
        // last case alone.
        rig.settings.UseOldTable = c.oldTableAccepted ? 1 : 0;
        rig.settings.SortingPageMode = 1;
        rig.steps.acceptOldTable = c.oldTableAccepted;
        rig.steps.goodCounts = {4000};
        SortingRun run = rig.Run();
        EXPECT_EQ(RunSorting(run, rig.drive->Flash.SectorsPerPage, rig.steps), 0) << rig.sim.log.Text();
        EXPECT_EQ(rig.TestSequence(), c.tests) << rig.sim.log.Text();
        EXPECT_TRUE(rig.Logged(c.header)) << rig.sim.log.Text();
        const std::vector<std::string> expected = c.oldTableAccepted
                                                      ? std::vector<std::string>{"Search", "Select(1,4096,1)", "Convert(0)"}
                                                      : std::vector<std::string>{"Select(1,4096,1)", "Convert(0)"};
        EXPECT_EQ(rig.steps.calls, expected);
        // 0x1000 blocks of 64 pages make 0x40000 pages.
        EXPECT_TRUE(rig.Logged("   Total Block=0x1000, total page=0x00040000\r\n"));
        // Both lines are looked for as one string, so the result line must directly follow the ECC
        // line.
        EXPECT_TRUE(rig.Logged("   *** Setting ECC=2 ***\r\n   *** 1st Sorting Result (Good=4000,4000,HP=0)\r\n"));
        EXPECT_TRUE(rig.sorting.PageErrorMap.empty()) << "the map lives for the run only";
    }
}

TEST(SortingEngine, AStopEndsTheRunWith5BeforeAnyConversion)
{
    EngineRig rig;
    rig.settings.SortingMethodIndex = 9;
    rig.settings.UseOldTable = 1;
    // The search returns 1 as usual while it raises the stop, so the run can end only by noticing
    // the flag itself.
    rig.steps.stopOnSearch = &rig.sim.stop;
    const uint64_t before = rig.sim.disk->CommandCount();
    SortingRun run = rig.Run();
    EXPECT_EQ(RunSorting(run, 4, rig.steps), kResultUserBreak);
    EXPECT_EQ(rig.drive->ErrorCode, kResultUserBreak);
    // With "Search" as the single call, neither the page mode selection nor a conversion ran after
    // the stop.
    EXPECT_EQ(rig.steps.calls, std::vector<std::string>{"Search"});
    EXPECT_EQ(rig.sim.disk->CommandCount(), before) << "the first test stops before its first command";
    EXPECT_TRUE(rig.sorting.PageErrorMap.empty());
}

TEST(SortingEngine, EntryReturnsEarlyWithoutAMethodOrForLargePagesOnOldControllers)
{
    struct Case {
        uint8_t firmware;
        uint32_t sectorsPerPage;
        int method;
        int result;
    };
    // Only 8 sectors per page on firmware 0x9F gives 3. The other rows return 0 because of the
    // method: 0, 14 and -1 all mean there is nothing to run, whatever the firmware.
    const Case cases[] = {{0x9F, 8, 9, 3}, {0x9F, 4, 0, 0}, {0xA6, 8, 0, 0}, {0xA6, 4, 14, 0}, {0xA6, 4, -1, 0}};
    for (const Case& c : cases) {
        EngineRig rig;
        rig.drive->FirmwareVersion = c.firmware;
        rig.settings.SortingMethodIndex = c.method;
        // The flag and the old table start with values that differ from their defaults, so the
        // checks below prove that the entry resets them even when it returns before sending a
        // command.
        rig.sorting.SortingTestsRun = 0;
        rig.sorting.OldTable = OldTableParameters{7, 2, 1};
        const uint64_t before = rig.sim.disk->CommandCount();
        SortingRun run = rig.Run();
        EXPECT_EQ(RunSorting(run, c.sectorsPerPage, rig.steps), c.result) << c.method;
        EXPECT_EQ(rig.sim.disk->CommandCount(), before);
        EXPECT_EQ(rig.sorting.SortingTestsRun, 1u);
        EXPECT_EQ(rig.sorting.OldTable.Method, -1);
        EXPECT_EQ(rig.sorting.OldTable.Timing, 100);
        EXPECT_EQ(rig.sim.log.Text(), "");
    }
}

TEST(SortingEngine, PageByPageMethodNeedsHalfPageResorting)
{
    EngineRig rig;
    // This method takes its own way through the engine: it depends on HalfPageResortingAvailable,
    // which the first rig answers with false.
    rig.settings.SortingMethodIndex = 13;
    SortingRun run = rig.Run();
    EXPECT_EQ(RunSorting(run, 4, rig.steps), kResultNotAvailable);
    EXPECT_TRUE(rig.Logged("   ### Error: Page-by-page sorting (11-Brenmoor Method) is not available in this build (18).\r\n"))
        << rig.sim.log.Text();
    // The refusal comes before any of the three tests, so no erase has touched the flash.
    EXPECT_EQ(rig.TestSequence(), "");

    EngineRig with;
    with.settings.SortingMethodIndex = 13;
    with.steps.halfPage = true;
    // The count set by the re-sort step has to reach both the conversion of the selected pages and
    // TestPageCount.
    with.steps.reSort2Count = 32;
    SortingRun run2 = with.Run();
    EXPECT_EQ(RunSorting(run2, 4, with.steps), 0);
    // The argument is 0 because there is no first result to improve on; after a normal first
    // sorting the same step is called with 1. Neither Select nor the plain Convert takes part.
    EXPECT_EQ(with.steps.calls, (std::vector<std::string>{"HpReSorting2(0)", "ConvertSelected(32)"}));
    EXPECT_EQ(with.sorting.TestPageCount, 32u);
}

TEST(SortingEngine, HalfPageResortAfterTooFewGoodBlocks)
{
    // 4096 blocks: the re-sort is tried below 2048 blocks' worth of the first result.
    struct Case {
        const char* name;
        // Goes into SortingPageMode. Rows with 0 and 6 can lead to a re-sort, the row with 2 does
        // not, even with only 100 good blocks.
        int pageMode;
        uint32_t firstMode;
        bool available;
        // Chooses the kind of re-sort: the rows with 0 go through HpSorting, those with 2 through
        // the page-by-page HpReSorting2.
        int autoHpMode;
        int reSort2Result;
        std::deque<uint32_t> goods;  // after each conversion
        std::vector<std::string> calls;
        // Null where the row expects no particular line.
        const char* logged;
        uint32_t finalMode;
        bool mapRestored;
    };
    // The limit is half of the 4096 blocks: 2048 good blocks are just enough and no re-sort
    // follows. In half-page mode 1, 4095 good blocks count as 4095 / 2 = 2047, so the re-sort is
    // tried. A second result that is worse is thrown away: the first map and mode come back and
    // one more conversion rebuilds the good-block map, which is why those rows list a third count
    // equal to the first.
    const Case cases[] = {
        {"enough blocks", 0, 0, true, 0, 1, {2048}, {"Select(0,4096,1)", "Convert(0)"}, nullptr, 0, false},
        {"a fixed page mode is never re-sorted", 2, 2, true, 0, 1, {100}, {"Select(2,4096,1)", "Convert(2)"},
         nullptr, 2, false},
        {"half pages count half", 6, 1, true, 0, 1, {4095, 4000, 4095},
         {"Select(6,4096,1)", "Convert(1)", "HpSorting", "Convert(2)", "Convert(1)"},
         "   *** Using 1st sorting result (good=4095,4000)\r\n", 1, true},
        {"not in this build: the first result stays", 0, 0, false, 0, 1, {100}, {"Select(0,4096,1)", "Convert(0)"},
         "   >>> Half-page re-sorting is not available in this build: the 1st sorting result is kept <<<\r\n", 0,
         false},
        {"a better second result is re-sorted", 0, 0, true, 0, 1, {100, 3000, 3000},
         {"Select(0,4096,1)", "Convert(0)", "HpSorting", "Convert(2)", "HpReSorting", "Convert(2)"}, nullptr, 2,
         false},
        {"page-by-page re-sort declined", 0, 0, true, 2, 0, {100},
         {"Select(0,4096,1)", "Convert(0)", "HpReSorting2(1)"}, nullptr, 0, false},
        {"page-by-page re-sort worse than the first", 0, 0, true, 2, 1, {1500, 1000, 1500},
         {"Select(0,4096,1)", "Convert(0)", "HpReSorting2(1)", "Convert(5)", "Convert(0)"},
         "   >>> Original test is still BIGGER ( 1500>1000 ) <<<\r\n"
         "   >>> Using 1st sorting result (good=1500,1000) <<<\r\n",
         0, true},
        {"page-by-page re-sort kept", 0, 0, true, 2, 1, {1000, 3000}, {"Select(0,4096,1)", "Convert(0)", "HpReSorting2(1)", "Convert(5)"},
         nullptr, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.settings.SortingMethodIndex = 1;
        rig.settings.SortingPageMode = c.pageMode;
        rig.settings.AutoHPMode = c.autoHpMode;
        rig.steps.firstMode = c.firstMode;
        rig.steps.halfPage = c.available;
        rig.steps.reSort2Result = c.reSort2Result;
        rig.steps.goodCounts = c.goods;
        SortingRun run = rig.Run();
        // The run succeeds in every row, also where the re-sort is declined, unavailable or worse
        // than the first result.
        EXPECT_EQ(RunSorting(run, 4, rig.steps), 0);
        EXPECT_EQ(rig.steps.calls, c.calls);
        if (c.logged) {
            EXPECT_TRUE(rig.Logged(c.logged)) << rig.sim.log.Text();
        }
        EXPECT_EQ(rig.sorting.HalfPageMode, c.finalMode);
        // Converting again after a restore sees the first map (all 0), not the re-sort's 9s.
        if (c.mapRestored) {
            // The last conversion is the one after the restore, so back() looks at the state the
            // engine put back.
            EXPECT_EQ(rig.steps.mapAtConvert.back(), 0);
            // ... and the good-block map the first conversion left, not the second's
            // (with "Keep Flash Defect" a conversion keeps the blocks already bad there).
            EXPECT_EQ(rig.steps.blocksAtConvert.back(), 1);
        }
    }
}

// Decodes the blocks one test-2 command programs from its command block and data.
std::vector<uint32_t> ProgrammedBlocks(const sim::CommandRecord& r, uint32_t pagesPerBlock)
{
    const uint32_t mode = r.cdb[2];
    // Bytes 4 to 6 hold a page address, highest byte first; dividing by the pages per block gives
    // the block.
    const uint32_t start = (uint32_t{r.cdb[4]} << 16 | uint32_t{r.cdb[5]} << 8 | r.cdb[6]) / pagesPerBlock;
    // The partner block of a paired program is not in the command block but in the data, at offset
    // 1908, in the same three-byte form.
    const uint32_t second =
        (uint32_t{r.dataOut[1908]} << 16 | uint32_t{r.dataOut[1909]} << 8 | r.dataOut[1910]) / pagesPerBlock;
    // Bit 7 is a flag that New-ID flash adds to the chip-enable number, so it is masked off.
    const uint32_t ce = r.cdb[3] & 0x7F;
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < r.cdb[10]; ++i) {
        // Modes 0 and 1 step by 3 blocks, modes 2 and 3 by 4. The chip enable times 100000 keeps
        // equal block numbers on two chip enables apart in the sorted list.
        const uint32_t b = start + (mode < 2 ? 3 : 4) * i;
        blocks.push_back(ce * 100000 + b);
        // Mode 0 programs one block a step. The other modes also program a partner at a constant
        // distance, so each step covers two.
        if (mode != 0)
            blocks.push_back(ce * 100000 + b + (second - start));
    }
    return blocks;
}

TEST(SortingTests, ProgramModesCoverEveryBlockOfEveryChipEnableOnce)
{
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE("program mode " + std::to_string(mode));
        EngineRig rig("samsung-slc-2g-2ce");
        // The middle digit is the program mode, which test 2 sends in byte 2 of its command.
        rig.sorting.MPDigits = {0, mode, 0};
        rig.sorting.TestPageList = EveryPage();
        SortingRun run = rig.Run();
        const uint32_t total = TotalSortingBlocks(rig.drive->Flash);
        // Coverage is worked out from the recorded commands, so the record has to hold every
        // program command of test 2.
        rig.sim.disk->SetRecordLimit(100000);
        // The blocks must be erased before test 2 can program them.
        ASSERT_EQ(RunTest1(run, 0, 10, total), 1);
        // Taken between the two tests: erase and program commands share 0x40 in byte 1, and only
        // the sequence number tells them apart below.
        const uint64_t before = rig.sim.disk->CommandCount();
        ASSERT_EQ(RunTest2(run, 0, 10, 50, BlocksPerCommand(4), 4, total), 1);
        std::vector<uint32_t> covered;
        for (const sim::CommandRecord& r : rig.sim.disk->Commands()) {
            if (r.sequence < before || r.cdb[1] != 0x40)
                continue;
            EXPECT_TRUE(r.ok) << "the simulated controller takes every command";
            EXPECT_EQ(r.cdb[2], mode);
            EXPECT_EQ(r.cdb[8], 4);
            for (uint32_t b : ProgrammedBlocks(r, 64))
                covered.push_back(b);
        }
        // Sorting brings equal blocks side by side for adjacent_find. No duplicates and exactly
        // `total` entries together show that each block was programmed once.
        std::sort(covered.begin(), covered.end());
        EXPECT_EQ(std::adjacent_find(covered.begin(), covered.end()), covered.end()) << "no block twice";
        EXPECT_EQ(covered.size(), total);
        EXPECT_TRUE(rig.Logged("\t$$$ Test-2 takes ")) << rig.sim.log.Text();
        // The flash agrees: the test pages of the last blocks of both chip enables hold the pattern.
        rig.sim.disk->WithNand([&](sim::NandArray& nand) {
            // Blocks 8191 and 8192 lie on either side of the border between the chip enables. Four
            // pages are tested, so page 3 is programmed and page 4 is still erased.
            for (uint32_t block : {0u, 8191u, 8192u, total - 1}) {
                EXPECT_TRUE(nand.PageProgrammed(block, 3)) << block;
                EXPECT_FALSE(nand.PageProgrammed(block, 4)) << block;
            }
        });
    }
}

TEST(SortingTests, ReadResultsRaiseTheMapAtTheListedPagesAcrossChipEnables)
{
    // Odd pages read 9 errors, even pages none.
    EngineRig rig("samsung-slc-2g-2ce", [](sim::SimDiskModel& m) {
        // Comes first so that the weak pages set afterwards are not undone by it.
        test::CleanFlash(m);
        m.errors.weakPages = sim::WeakPages::Odd;
        m.errors.weakExtra = 9;
    });
    // Raised before a second drive is made, so that drive starts with the detailed log on; the
    // rig's own drive was made earlier. The run is then put together by hand, because rig.Run()
    // would take the rig's drive.
    rig.sim.context.DetailLogLevel = 1;
    auto drive = rig.sim.MakeDrive();
    rig.sim.log.Clear();
    SortingRun run{*drive, rig.maps, rig.sorting, rig.system, rig.settings};
    const uint32_t total = TotalSortingBlocks(drive->Flash);
    rig.sorting.TestPageList = EveryPage();
    const uint32_t pages = 4;
    std::vector<uint8_t> map(PageErrorMapBytes(uint64_t{total} * 64), 0);
    // Page 0 is even and reads 0 errors in this run, so the 12 can survive only if the map keeps
    // the higher count.
    map[5 * 64 + 0] = 12;  // a higher count from an earlier pass stays
    ASSERT_EQ(RunTest1(run, 0, 10, total), 1);
    ASSERT_EQ(RunTest2(run, 0, 10, 50, BlocksPerCommand(pages), pages, total), 1);
    ASSERT_EQ(RunTest3(run, 0, 60, 30, BlocksPerCommand(pages), pages, total, map), 1);
    // The first and last block, both sides of the chip-enable border, and block 5 with its preset
    // count.
    for (uint32_t block : {0u, 5u, 8191u, 8192u, 16383u}) {
        EXPECT_EQ(map[block * 64 + 1], 9) << block;
        EXPECT_EQ(map[block * 64 + 3], 9) << block;
        EXPECT_EQ(map[block * 64 + 2], 0) << block;
        EXPECT_EQ(map[block * 64 + 5], 0) << block << ": page 5 is not tested";
    }
    EXPECT_EQ(map[5 * 64], 12);
    const std::string log = rig.sim.log.Text();
    // The two positions agree when the entries follow the heading directly. Pages 1 and 3 both
    // read 9, and the first of them, 01, is listed.
    EXPECT_EQ(log.find("   Test-3:(0000-01,E09),(0001-01,E09),"), log.find("   Test-3:")) << log.substr(0, 400);
    EXPECT_NE(log.find("(000F-01,E09),\r\n\t  (0010-01,E09),"), std::string::npos) << "16 entries a line";
    // 0x3FFF is the last of 16384 blocks. As that is a multiple of 16, the line break after a full
    // line also follows the last entry and leaves an empty continuation line.
    EXPECT_NE(log.find("(3FFF-01,E09),\r\n\t  \r\n\t$$$ Test-3 takes "), std::string::npos);
}

TEST(SortingTests, WorstCountsAtOrBelowEightAreNotListed)
{
    EngineRig rig("samsung-slc-512m", [](sim::SimDiskModel& m) {
        test::CleanFlash(m);
        m.errors.weakPages = sim::WeakPages::Odd;
        // One below the smallest count that is listed; the test before this one uses 9 and gets
        // its entries.
        m.errors.weakExtra = 8;
    });
    rig.sim.context.DetailLogLevel = 1;
    auto drive = rig.sim.MakeDrive();
    rig.sim.log.Clear();
    SortingRun run{*drive, rig.maps, rig.sorting, rig.system, rig.settings};
    const uint32_t total = TotalSortingBlocks(drive->Flash);
    std::vector<uint8_t> map(PageErrorMapBytes(uint64_t{total} * 64), 0);
    RunTest1(run, 0, 10, total);
    RunTest2(run, 0, 10, 50, 250, 4, total);
    RunTest3(run, 0, 60, 30, 250, 4, total, map);
    // The limit applies to the log alone: the count of 8 still reaches the map.
    EXPECT_EQ(map[1], 8);
    EXPECT_NE(rig.sim.log.Text().find("   Test-3:\r\n\t$$$ Test-3 takes "), std::string::npos) << rig.sim.log.Text();
}

TEST(SortingTests, CommandBytesOfTheThreeTests)
{
    EngineRig rig("samsung-mlc-newid-2g");  // 0xA6 on New-ID flash: the chip-enable byte carries bit 7
    rig.sorting.MPDigits = {0, 1, 0};
    rig.sorting.TestPageList = EveryPage();
    // Changing the first entry shows that the page list travels in the command data: bytes 1920
    // and 1921 must then be 3 and 1.
    rig.sorting.TestPageList[0] = 3;
    SortingRun run = rig.Run();
    const FlashParams& f = rig.drive->Flash;
    const uint32_t total = TotalSortingBlocks(f);
    rig.sim.disk->SetRecordLimit(100000);
    RunTest1(run, 0, 10, total);
    // Pass 1 with 8 blocks a command and 128 pages a block. In program mode 1 the 8 blocks go out
    // as 4 pairs, hence the 4 in byte 10 below.
    RunTest2(run, 1, 10, 50, 8, 128, total);
    std::vector<uint8_t> map(PageErrorMapBytes(uint64_t{total} * f.PagesPerBlock), 0);
    RunTest3(run, 2, 60, 30, 8, 128, total, map);
    std::vector<sim::CommandRecord> tests;
    for (const sim::CommandRecord& r : rig.sim.disk->Commands())
        if (r.cdb[1] == 0x40)
            tests.push_back(r);
    ASSERT_FALSE(tests.empty());
    const uint32_t pageLength = f.SectorsPerPage * 512;
    // Finds the first command with this byte 2 and start block. The pointer goes into `tests`,
    // which must not change while it is in use.
    auto find = [&](uint8_t op, uint32_t block) -> const sim::CommandRecord* {
        for (const auto& r : tests)
            if (r.cdb[2] == op && (uint32_t{r.cdb[4]} << 16 | uint32_t{r.cdb[5]} << 8 | r.cdb[6]) == block * 128)
                return &r;
        return nullptr;
    };
    // Block 128 starts at page 128 x 128 = 0x4000, which gives the address bytes 00 40 00.
    const auto* erase = find(0, 128);
    ASSERT_TRUE(erase);
    EXPECT_EQ(std::vector<uint8_t>(erase->cdb.begin(), erase->cdb.end()),
              (std::vector<uint8_t>{0xFF, 0x40, 0x00, 0x80, 0x00, 0x40, 0x00, 128, 0, 0, 128, 0}));
    EXPECT_EQ(erase->length, pageLength);
    EXPECT_EQ(std::string(erase->dataOut.begin(), erase->dataOut.begin() + 7), "VMR.ER6");
    // Second block: 128 + 4096 / 2 = 2176, page 2176 x 128 = 0x044000.
    EXPECT_EQ(erase->dataOut[1908], 0x04);
    EXPECT_EQ(erase->dataOut[1909], 0x40);
    EXPECT_EQ(erase->dataOut[1910], 0x00);

    // Sub-pattern 1 starts at block 1.
    const auto* program = find(1, 1);
    ASSERT_TRUE(program);
    EXPECT_EQ(std::vector<uint8_t>(program->cdb.begin(), program->cdb.end()),
              (std::vector<uint8_t>{0xFF, 0x40, 0x01, 0x80, 0x00, 0x00, 0x80, 128, 128, 1, 4, 0}));
    EXPECT_EQ(std::string(program->dataOut.begin(), program->dataOut.begin() + 7), "VMR.PG6");
    EXPECT_EQ(std::vector<uint8_t>(program->dataOut.begin() + 1904, program->dataOut.begin() + 1908),
              (std::vector<uint8_t>{0x80, 0x15, 0x80, 0x10}));
    EXPECT_EQ(program->dataOut[1920], 3);
    EXPECT_EQ(program->dataOut[1921], 1);

    // Reads carry 1 in byte 2 as well, so the start block matters for the match. With 8 blocks a
    // command the second read starts at block 8.
    const auto* read = find(1, 8);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cdb[8], 128);
    EXPECT_EQ(read->cdb[9], 1) << "(pass >> 1) & 1 of pass 2";
    EXPECT_EQ(read->cdb[10], 8);
}

TEST(SortingTests, FoldKeepsTheHighestCountAndTheFirstWorstPage)
{
    // The list turns result columns into pages: column 0 is page 4, column 1 page 2, column 2 page
    // 7.
    PageListArray list = EveryPage();
    list[0] = 4;
    list[1] = 2;
    list[2] = 7;
    // One row of three results for each of the blocks 10, 11 and 12. Block 10 has two 5s, on pages
    // 2 and 7, to test the tie.
    const std::vector<uint8_t> results = {1, 5, 5, /* block 11 */ 0, 0, 0, /* block 12 */ 3, 1, 0};
    std::vector<uint8_t> map(16 * 8, 0);
    map[10 * 8 + 2] = 6;
    // Lies above the 0 that block 11 reads on page 4, so it has to stay.
    map[11 * 8 + 4] = 2;
    std::vector<std::string> worst;
    FoldTestResults(results, 10, 3, 3, 8, list, map, [&](uint32_t b, uint8_t p, uint8_t n) {
        worst.push_back(std::to_string(b) + ":" + std::to_string(p) + "=" + std::to_string(n));
    });
    EXPECT_EQ(map[10 * 8 + 4], 1);
    EXPECT_EQ(map[10 * 8 + 2], 6) << "never lowered";
    // Losing the tie for the worst page does not keep the count out of the map.
    EXPECT_EQ(map[10 * 8 + 7], 5);
    EXPECT_EQ(map[11 * 8 + 4], 2);
    EXPECT_EQ(map[12 * 8 + 4], 3);
    // The callback gets the counts of this read, not those of the map: block 10 reports 5 although
    // its page 2 holds 6. A block without errors is reported too, with its first listed page.
    EXPECT_EQ(worst, (std::vector<std::string>{"10:2=5", "11:4=0", "12:4=3"}));
}

} // namespace
} // namespace velmira

namespace velmira {
namespace {

// The best-block search on a clean simulated flash (every block test reads 0) with a
// hand-made map: the list fills from the first blocks, never takes the backup block or
// a table block, passes over a block the map shows worse than 8, lets a block at 8 in
// untested and replaces it as soon as a better one comes, and ends sorted.
TEST(BestBlockSearch, FillsWithTheBestBlocksAndSkipsTheReservedOnes)
{
    EngineRig rig("samsung-mlc-1g");
    const uint32_t pages = rig.drive->Flash.PagesPerBlock;
    const uint32_t total = TotalSortingBlocks(rig.drive->Flash);
    // Every block counts as good, so the search is not refused for too few of them.
    rig.drive->Flash.GoodBlocks = total;
    rig.system.TableBlocks[0] = 2;
    // The backup block is given as a sector address, while the table blocks are given as block
    // numbers.
    rig.system.BackupBlockAddress = static_cast<int32_t>(BlockSectorAddress(*rig.drive, 1));
    std::vector<uint8_t> map(PageErrorMapBytes(uint64_t{total} * pages), 0);
    map[0 * pages + 5] = 9;  // block 0: too many errors
    map[3 * pages + 7] = 8;  // block 3: enters untested with 8
    SortingRun run = rig.Run();
    const uint64_t before = rig.sim.disk->CommandCount();
    AllocateBestBlocks(run, total, map, EveryPage(), pages);

    const BestBlockList& best = rig.sorting.BestBlocks;
    EXPECT_EQ(best.EntryCount, 27);
    std::vector<uint16_t> blocks;
    for (int i = 0; i < best.EntryCount; ++i) {
        blocks.push_back(best.Entries[static_cast<std::size_t>(i)].Block);
        EXPECT_EQ(best.Entries[static_cast<std::size_t>(i)].ErrorValue, 0) << i;
    }
    // Block 3 and 4..29 fill the list; 30 takes block 3's place and ends the search.
    std::vector<uint16_t> sorted = blocks;
    // All entries read 0 errors, so their order among each other is not checked, only which blocks
    // are in the list.
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint16_t> want;
    for (uint16_t b = 4; b <= 30; ++b)
        want.push_back(b);
    EXPECT_EQ(sorted, want) << rig.sim.log.Text().substr(0, 600);
    EXPECT_TRUE(rig.Logged("   Allocate 27 BEST block(8,1)\r\n"));
    // An empty entry shows as block FFFF with 255 errors, so block 3 with its 8 counts as an
    // improvement.
    EXPECT_TRUE(rig.Logged("   [Best Test] 00: FFFF(err=255) --> 0003(err=  8)\r\n")) << rig.sim.log.Text().substr(0, 600);
    // 0x1E is block 30, the first candidate after the list is full; it replaces the entry with the
    // highest count.
    EXPECT_TRUE(rig.Logged("   [Best Test] 00: 0003(err=  8) --> 001E(err=  0)\r\n"));
    EXPECT_FALSE(rig.Logged("--> 001F(")) << "the search ends once every entry is within the ECC";
    EXPECT_FALSE(rig.Logged("--> 0000(")) << "block 0 reads 9";
    EXPECT_FALSE(rig.Logged("--> 0001(")) << "the backup block";
    EXPECT_FALSE(rig.Logged("--> 0002(")) << "a table block";
    // One block test (program and result read) per candidate below 8: blocks 4..30.
    EXPECT_EQ(rig.sim.disk->CommandCount() - before, 2u * 27);
}

// Two commands for each of 27 tested blocks make 54. Block 3 adds none, because it enters on its
// map value alone.
TEST(BestBlockSearch, TooFewGoodBlocksLeaveTheListEmpty)
{
    EngineRig rig("samsung-mlc-1g");
    const uint32_t total = TotalSortingBlocks(rig.drive->Flash);
    // One good block more would give 200 / 2 = 100 and reach the limit; 199 / 2 is 99 in whole
    // numbers.
    rig.drive->Flash.GoodBlocks = 199;
    rig.sorting.HalfPageMode = 2;  // 199 / 2 < 100
    // A leftover entry, so the last check proves that the list is emptied even when the search is
    // refused.
    rig.sorting.BestBlocks.Entries[0].Block = 7;
    std::vector<uint8_t> map(PageErrorMapBytes(uint64_t{total} * 128), 0);
    SortingRun run = rig.Run();
    AllocateBestBlocks(run, total, map, EveryPage(), 64);
    EXPECT_TRUE(rig.Logged("   >>> Too few good block, no store table <<<\r\n"));
    EXPECT_EQ(rig.sorting.BestBlocks.Entries[0].Block, kNoBlock);
}

} // namespace
} // namespace velmira
