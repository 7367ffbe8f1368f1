/*
 * Runs the erase, program and read-back passes over the blocks of each chip enable. Each pass
 * builds a TestCommands, whose page-sized buffer carries the program image and the parameters,
 * sends one command per batch and reports through TestProgress. Test 2 uploads a pattern before
 * the commands that program it; test 3 fetches the counts from RAM after each command and folds
 * them into the error map. Tests 2 and 3 share TestPageList and need the same list and page count,
 * since a count is tied to its page only by position. A stop is polled before each command and
 * ends the pass at once.
 */
#include "sorting/sorting_test.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "drive/vendor_commands.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/log_format.h"
#include "sorting/sorting_methods.h"
#include "sorting/test_pattern.h"

namespace velmira {

namespace {

// The batch size travels in one command byte, so it must stay below 256.
constexpr uint32_t kTest1Batch = 128;
// Start of the parameter area and therefore also the upper limit for the size of a program image.
constexpr std::size_t kModeBytesOffset = 1904;
constexpr std::size_t kSecondBlockOffset = 1908;
constexpr std::size_t kTestPagesOffset = 1920;
// Same RAM address as the pattern window, so the counts of test 3 replace the pattern; test 2
// uploads its patterns afresh in every run.
constexpr uint32_t kResultAddress = 0xA000;
constexpr std::size_t kResultBytes = 1024;
// Worst counts above this are listed in test 3's detail log, whatever the ECC setting.
constexpr uint8_t kDetailListThreshold = 8;

bool LaterFamily(uint8_t f) { return f == 0xA6 || f == 0xA7; }
bool EarlierFamily(uint8_t f) { return f == 0xA4 || f == 0xA5; }

// The NAND command bytes of a program mode (data 1904..1907); mode 0 has none.
std::array<uint8_t, 4> ModeCommandBytes(uint32_t mode)
{
    // These bytes go into the data buffer as they are; the mode number itself travels separately
    // in the command block.
    switch (mode) {
    case 1: return {0x80, 0x15, 0x80, 0x10};
    case 2: return {0x80, 0x11, 0x80, 0x10};
    case 3: return {0x80, 0x11, 0x81, 0x10};
    default: return {0, 0, 0, 0};
    }
}

// Sends the test commands of one pass: the family's program image at the start of a
// page of data, the parameters at their offsets. Without a program for the firmware
// byte nothing is sent.
class TestCommands {
public:
    // Picks the image by family and by purpose: programming for test 2, erase and read for tests 1
    // and 3. ready_ stays false for another firmware byte, an empty image, an image longer than
    // 1904 bytes, which would run into the parameters, or a page too small for the page list at
    // offset 1920.
    TestCommands(SortingRun& run, bool program)
        : drive_(run.Drive), flash_(run.Drive.Flash), data_(run.Drive.Flash.SectorsPerPage * 512, 0)
    {
        const uint8_t f = drive_.FirmwareVersion;
        if (!LaterFamily(f) && !EarlierFamily(f))
            return;
        const MakerFile file = program ? (LaterFamily(f) ? MakerFile::ProgramA6 : MakerFile::ProgramA4)
                                       : (LaterFamily(f) ? MakerFile::EraseReadA6 : MakerFile::EraseReadA4);
        const auto image = drive_.MakerImage(file);
        if (image.empty() || image.size() > kModeBytesOffset || data_.size() < kTestPagesOffset + kPageListEntries)
            return;
        std::copy(image.begin(), image.end(), data_.begin());
        ready_ = true;
    }

    // Chip enable number, with bit 7 added for the later family when a page has 8 sectors (4096
    // bytes) or more or NewIdFlash is set: chip enable 2 then becomes 0x82.
    uint8_t CeByte(uint32_t ce) const
    {
        uint8_t b = static_cast<uint8_t>(ce);
        if (LaterFamily(drive_.FirmwareVersion) && (flash_.SectorsPerPage >= 8 || flash_.NewIdFlash != 0))
            b |= 0x80;
        return b;
    }

    // Stores a page address, not a block number, as 24 bits big-endian: block 512 with 128 pages a
    // block is page 65536, bytes 01 00 00.
    void SetSecondBlock(uint32_t block)
    {
        PutBe24(&data_[kSecondBlockOffset], block * flash_.PagesPerBlock);
    }
    void SetModeBytes(uint32_t mode)
    {
        const auto bytes = ModeCommandBytes(mode);
        std::copy(bytes.begin(), bytes.end(), data_.begin() + kModeBytesOffset);
    }
    void SetTestPages(const PageListArray& list, uint32_t count)
    {
        std::copy_n(list.begin(), std::min<std::size_t>(count, list.size()), data_.begin() + kTestPagesOffset);
    }

    // Hands over the whole buffer as it stands, so the setters must run before the command that
    // depends on them. When nothing can be sent the callers still walk all batches and the
    // progress still advances.
    void Send(const Cdb& cdb)
    {
        if (ready_)
            drive_.SendCommand(cdb, data_.data(), static_cast<uint32_t>(data_.size()), kFlagDataOut);
    }

private:
    CDrive& drive_;
    const FlashParams& flash_;
    std::vector<uint8_t> data_;
    bool ready_ = false;
};

// The percent and "Testing n" text of a test after `done` of `total` blocks.
class TestProgress {
public:
    // The clock starts here, so create the object directly before the loop it measures.
    TestProgress(CDrive& drive, int test, int base, int share, uint32_t total)
        : drive_(drive), test_(test), base_(base), share_(share), total_(total), start_(StationClock().TickCount())
    {
    }

    void Show(uint32_t done) const
    {
        // The product is formed in 64 bits so that large block counts cannot overflow it, and the
        // division rounds down: base 10, share 30 and 512 of 2048 blocks give 10 + 7 = 17. A total
        // of 0 stays at the base.
        const int percent = total_ != 0 ? base_ + static_cast<int>(int64_t{share_} * done / total_) : base_;
        Show(percent, done);
    }

    void Finish() const
    {
        // Shows the full share whatever the last batch reported, so the next test can start from
        // this percentage.
        Show(base_ + share_, total_);
        const long elapsed = static_cast<long>(StationClock().TickCount() - start_);
        drive_.LogText(StrPrintf("\t$$$ Test-%d takes %6ld ms $$$\r\n", test_, elapsed));
    }

private:
    void Show(int percent, uint32_t done) const
    {
        drive_.Display.SetProgressPercent(percent);
        drive_.Display.SetStatusText(StrPrintf("%d %%, Testing %d - %u/%u", percent, test_, done, total_));
    }

    CDrive& drive_;
    int test_, base_, share_;
    uint32_t total_;
    uint32_t start_;
};

// Sets the error code itself; a caller only has to return 0 when this is true.
bool StopHere(SortingRun& run)
{
    if (!run.Drive.Context().StopRequested())
        return false;
    run.Drive.ErrorCode = kResultUserBreak;
    return true;
}

} // namespace

int RunTest1(SortingRun& run, int percentBase, int percentShare, uint32_t totalBlocks)
{
    const FlashParams& flash = run.Drive.Flash;
    TestCommands commands(run, false);
    TestProgress progress(run.Drive, 1, percentBase, percentShare, totalBlocks);
    uint32_t done = 0;
    for (uint32_t ce = 0; ce < kMaxChipEnables; ++ce) {
        const uint32_t n = flash.BlocksPerCE[ce];
        for (uint32_t start = 0; start < n; start += kTest1Batch) {
            if (StopHere(run))
                return 0;
            // The last batch takes the remainder: 300 blocks go out as 128, 128 and 44.
            const uint32_t count = std::min(kTest1Batch, n - start);
            commands.SetSecondBlock(start + n / 2);
            commands.Send(MultiBlockEraseCdb(commands.CeByte(ce), start * flash.PagesPerBlock, flash.PagesPerBlock, 0,
                                             static_cast<uint8_t>(count)));
            done += count;
            progress.Show(done);
        }
    }
    progress.Finish();
    return 1;
}

int RunTest2(SortingRun& run, int pass, int percentBase, int percentShare, uint32_t blocksPerCommand,
             uint32_t pageCount, uint32_t totalBlocks)
{
    const FlashParams& flash = run.Drive.Flash;
    // The clamp keeps an odd digit within the four modes handled below.
    const uint32_t mode = static_cast<uint32_t>(std::clamp(run.Sorting.MPDigits[1], 0, 3));
    const uint8_t passBit = static_cast<uint8_t>(pass & 1);
    TestCommands commands(run, true);
    commands.SetModeBytes(mode);
    commands.SetTestPages(run.Sorting.TestPageList, pageCount);
    TestProgress progress(run.Drive, 2, percentBase, percentShare, totalBlocks);
    // At least 1, because a step of 0 would keep the loops below from advancing.
    const uint32_t b = std::max<uint32_t>(blocksPerCommand, 1);
    uint32_t done = 0;
    // `units` counts what one command repeats: single blocks in mode 0, pairs of blocks in the
    // other modes. The second address has to be in the buffer before the send.
    auto send = [&](uint32_t ce, uint32_t start, uint32_t second, uint32_t units) {
        commands.SetSecondBlock(second);
        commands.Send(SortingTestCdb(static_cast<uint8_t>(mode), commands.CeByte(ce), start * flash.PagesPerBlock,
                                     flash.PagesPerBlock, static_cast<uint8_t>(pageCount), passBit,
                                     static_cast<uint8_t>(units)));
    };
    for (uint32_t ce = 0; ce < kMaxChipEnables; ++ce) {
        const uint32_t n = flash.BlocksPerCE[ce];
        if (n == 0)
            continue;
        if (mode <= 1) {
            // Every third block gets the same sub-pattern; mode 1 programs each with
            // its partner n / 2 blocks above.
            const uint32_t reach = mode == 0 ? n : n / 2;
            // A unit of mode 1 covers two blocks, so halving b keeps the blocks per command at b:
            // with b = 16, mode 0 sends 16 units and mode 1 sends 8.
            const uint32_t unit = std::max<uint32_t>(mode == 0 ? b : b / 2, 1);
            for (uint32_t k = 0; k < 3; ++k) {
                // The pattern window holds one pattern at a time, so all commands of a sub-pattern
                // run before the next upload.
                BuildTestPattern(run.Drive, pass, static_cast<int>(k));
                for (uint32_t start = k; start < reach; start += 3 * unit) {
                    if (StopHere(run))
                        return 0;
                    // Blocks left at a spacing of 3, rounded up: with reach 100 and start 96 it is
                    // (4 + 2) / 3 = 2, the blocks 96 and 99.
                    const uint32_t u = std::min(unit, (reach - start + 2) / 3);
                    send(ce, start, start + n / 2, u);
                    done += mode == 0 ? u : 2 * u;
                    progress.Show(done);
                }
            }
        } else {
            // The pairs (start, start + 1), (start + 4, start + 5), ...
            for (uint32_t k : {0u, 2u}) {
                // Only sub-patterns 0 and 2 are used here; k is both the sub-pattern and the first
                // block of the series.
                BuildTestPattern(run.Drive, pass, static_cast<int>(k));
                for (uint32_t start = k; start < n; start += 4 * b) {
                    if (StopHere(run))
                        return 0;
                    // Pairs left at a spacing of 4 blocks, rounded up: with n = 100 and start 96
                    // it is (4 + 3) / 4 = 1, the pair (96, 97).
                    const uint32_t t = std::min(b, (n - start + 3) / 4);
                    send(ce, start, start + 1, t);
                    done += 2 * t;
                    progress.Show(done);
                }
            }
        }
    }
    progress.Finish();
    return 1;
}

int RunTest3(SortingRun& run, int pass, int percentBase, int percentShare, uint32_t blocksPerCommand,
             uint32_t pageCount, uint32_t totalBlocks, std::span<uint8_t> map)
{
    CDrive& drive = run.Drive;
    const FlashParams& flash = drive.Flash;
    const bool detail = run.DetailLog();
    const uint8_t passBit = static_cast<uint8_t>((pass >> 1) & 1);
    const PageListArray& list = run.Sorting.TestPageList;
    // The fold indexes the page list up to pageCount, so the count must not exceed the list.
    pageCount = std::min<uint32_t>(pageCount, kPageListEntries);
    if (detail)
        drive.LogText("   Test-3:");
    TestCommands commands(run, false);
    commands.SetTestPages(list, pageCount);
    TestProgress progress(drive, 3, percentBase, percentShare, totalBlocks);
    const uint32_t b = std::max<uint32_t>(blocksPerCommand, 1);
    // A failed read leaves what the buffer held before.
    std::array<uint8_t, kResultBytes> results{};
    // Block number counted across all chip enables, as the map is indexed; `start` begins again at
    // 0 for each chip enable.
    uint32_t global = 0;
    uint32_t done = 0;
    uint32_t listed = 0;
    for (uint32_t ce = 0; ce < kMaxChipEnables; ++ce) {
        const uint32_t n = flash.BlocksPerCE[ce];
        for (uint32_t start = 0; start < n; start += b) {
            if (StopHere(run))
                return 0;
            const uint32_t count = std::min(b, n - start);
            commands.Send(SortingTestCdb(0x01, commands.CeByte(ce), start * flash.PagesPerBlock, flash.PagesPerBlock,
                                         static_cast<uint8_t>(pageCount), passBit, static_cast<uint8_t>(count)));
            // ReadRam takes exactly 512 bytes, hence two reads. They must come before the next
            // command, whose counts go to the same address.
            drive.ReadRam(kResultAddress, std::span<uint8_t, 512>(results.data(), 512));
            drive.ReadRam(kResultAddress + 512, std::span<uint8_t, 512>(results.data() + 512, 512));
            // Folds only blocks whose counts fit in the 1024 bytes: 64 pages a block allow 16
            // blocks. Zero pages fold nothing and avoid the division.
            const uint32_t blocks = std::min<uint32_t>(count, pageCount != 0 ? kResultBytes / pageCount : 0);
            FoldTestResults(results, global, blocks, pageCount, flash.PagesPerBlock, list, map,
                            [&](uint32_t block, uint8_t page, uint8_t worst) {
                                if (!detail || worst <= kDetailListThreshold)
                                    return;
                                drive.LogText(StrPrintf("(%04X-%02X,E%02X),", block, page, worst));
                                if (++listed % 16 == 0)
                                    drive.LogText("\r\n\t  ");
                            });
            // Advances by the blocks tested, not by those folded, so later batches keep their
            // place in the map.
            global += count;
            done += count;
            progress.Show(done);
        }
    }
    if (detail)
        drive.LogText("\r\n");
    progress.Finish();
    return 1;
}

} // namespace velmira
