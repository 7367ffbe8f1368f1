/*
 * Runs a format without scanning, erasing or writing a single block: the drive calls its steps
 * through a pointer, and the steps here note the call and return an answer set beforehand. A test
 * fills in the answers and the fake controller's values, takes a drive from the rig, runs it, and
 * then reads the recorded calls, the commands sent and the log. The drive is given the addresses
 * of the rig's log, board and steps, so the rig must outlive it.
 */
#pragma once
// A production drive on the scripted controller with scripted steps of the other
// concerns, so the format pipeline's own order, codes and loops can be seen.

#include <string>
#include <vector>

#include "drive/drive_test_support.h"
#include "format/format_steps.h"
#include "format/r743_byte.h"
#include "results/slot_board.h"

namespace velmira::test {

// Steps that record their calls and answer from fields.
struct ScriptedSteps : FormatSteps {
    std::vector<std::string> calls;
    uint32_t totalAfterScan = 0;  // non-zero: the scan reports this block total
    uint32_t goodAfterScan = 1000;
    bool defectTablesFound = false;
    bool bootBlockFound = false;
    // With {5} the first attempt leaves 5 in ErrorCode and the second leaves 0.
    std::vector<uint8_t> allocationCodes;  // one per attempt; 0 past the end
    // One entry per attempt: whether the good-block map equalled the saved map when the attempt
    // began.
    std::vector<bool> mapRestoredAtAttempt;
    uint8_t cisCode = 0;
    // Left empty, each call returns 1. With {1, 0} the third call takes index min(2, 1) = 1 and
    // returns 0, like the second.
    std::vector<int> copyTestResults;  // one per call; the last repeats
    std::vector<uint32_t> copyTestSectors;

    // The whole text must match, so an erase is counted only with its mode number, as in
    // "EraseAllBlocks(1)".
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }

    int ScanAllBlocks(CDrive& drive, BlockMaps&, const SystemBlocks&) override
    {
        calls.push_back("ScanAllBlocks");
        return Scanned(drive);
    }
    int ScanBlocksFirmware(CDrive& drive, BlockMaps&) override
    {
        calls.push_back("ScanBlocksFirmware");
        return Scanned(drive);
    }
    int EraseAllBlocks(CDrive&, BlockMaps&, const SystemBlocks&, EraseMode mode) override
    {
        calls.push_back("EraseAllBlocks(" + std::to_string(static_cast<int>(mode)) + ")");
        return 1;
    }
    int GetDefectTables(CDrive&, BlockMaps&, SystemBlocks&) override
    {
        calls.push_back("GetDefectTables");
        return defectTablesFound;
    }
    int CreateBackup(CDrive&, BlockMaps&, SystemBlocks&, const PagePlan&, const SortingState&) override
    {
        calls.push_back("CreateBackup");
        return 1;
    }
    void ShowDefectTable(CDrive&, const BlockMaps&) override { calls.push_back("ShowDefectTable"); }
    int FindBootBlock(CDrive&, SystemBlocks& system, SortingState&, AllocationOptions&, const BlockMaps&, bool) override
    {
        calls.push_back("FindBootBlock");
        // The boot block is set only when one is found; otherwise the caller's value stays as it
        // was.
        if (bootBlockFound)
            system.BootBlock = 0x1F00;
        return bootBlockFound;
    }
    int RunSorting(CDrive& drive, BlockMaps&, SortingState&, SystemBlocks&, const FormatSettings&) override
    {
        calls.push_back("RunSorting");
        return Scanned(drive);
    }
    int SearchOldDefectTable(CDrive&, SortingState&, SystemBlocks& system) override
    {
        calls.push_back("SearchOldDefectTable");
        system.TableBlocks[0] = 7;
        return 1;
    }
    void ShowBestBlocks(CDrive&, SortingState&, BlockMaps&) override { calls.push_back("ShowBestBlocks"); }
    int AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings&, uint32_t& bin) override
    {
        calls.push_back("AllocateBlocks");
        // Compared before the map is changed below; the other way round, a restored map would look
        // different too.
        mapRestoredAtAttempt.push_back(state.Maps.GoodBlockMap == state.Maps.SavedBlockMap);
        // Leaves a mark in the map, so the next attempt matches the saved map only if the caller
        // has put it back.
        MarkBlockBad(state.Maps.GoodBlockMap, 3);  // a block taken
        const std::size_t attempt = mapRestoredAtAttempt.size() - 1;
        drive.ErrorCode = attempt < allocationCodes.size() ? allocationCodes[attempt] : 0;
        bin = 2;
        return drive.ErrorCode == kResultPassed;
    }
    int WriteCis(CDrive& drive, const FormatState&, const FormatSettings&) override
    {
        calls.push_back("WriteCis");
        drive.ErrorCode = cisCode;
        return cisCode == 0;
    }
    int CopyTest(CDrive&, BlockMaps&, uint32_t, uint32_t capacity, int, int) override
    {
        calls.push_back("CopyTest");
        copyTestSectors.push_back(capacity);
        const std::size_t i = copyTestSectors.size() - 1;
        return copyTestResults.empty() ? 1 : copyTestResults[std::min(i, copyTestResults.size() - 1)];
    }

private:
    int Scanned(CDrive& drive) const
    {
        // A total of 0 leaves the drive's own block total alone, while the good count is
        // overwritten on each scan.
        if (totalAfterScan)
            drive.Flash.TotalBlocks = totalAfterScan;
        drive.Flash.GoodBlocks = goodAfterScan;
        return 1;
    }
};

// A Samsung 1 GB SLC chip (8192 blocks of 64 pages, 2 KB pages) behind a 0xA4
// controller that reports `capacity` sectors after its restart.
class FormatRig {
public:
    explicit FormatRig(uint8_t firmware = 0xA4)
        : controller(std::make_shared<FakeController>()), transport(MakeControllerTransport(controller)),
          scope_(transport)
    {
        controller->firmware = firmware;
        controller->SetChip(0, {0xEC, 0xD3, 0x51, 0x95, 0x58});
        controller->SetSignature(0x55, 0xAA);
        controller->capacity = 2000000;
        context.Controller = ControllerData::Load(routines.Path());
        // The drive sees a user break once a test sets stop. The address stays valid because the
        // atomic member makes the rig neither copyable nor movable.
        context.UserBreak = &stop;
    }

    // A drive with the rig's log, board and steps.
    std::unique_ptr<CR743Byte> Drive(const FormatSettings& settings = {})
    {
        auto drive = std::make_unique<CR743Byte>(1, context);
        drive->Log = &log;
        drive->Display = SlotDisplay(&board, 0);
        drive->Steps = &steps;
        drive->Settings = settings;
        return drive;
    }

    // Picks out the commands by their first two bytes and returns copies in the order they were
    // sent.
    std::vector<SentCommand> Sent(uint8_t op0, uint8_t op1) const
    {
        std::vector<SentCommand> out;
        for (const SentCommand& c : transport->Sent())
            if (c.cdb[0] == op0 && c.cdb[1] == op1)
                out.push_back(c);
        return out;
    }

    ControllerFolder routines;
    std::shared_ptr<FakeController> controller;
    std::shared_ptr<ScriptedTransport> transport;
    DriveContext context;
    std::atomic<bool> stop{false};
    StringLog log;
    SlotBoard board;
    ScriptedSteps steps;

private:
    // Declared after transport, since members are built in declaration order and the scope needs
    // it. On destruction the order is reversed, so the scope ends while the transport still
    // exists.
    TransportScope scope_;
    FastClockScope clock_;
};

} // namespace velmira::test
