/*
 * Writes a pattern to chunks spread over the logical sectors, then reads the same chunks back and
 * compares them. CopyTest drives one CopyTestRun, whose write phase must finish before its read
 * phase, because both derive the expected data from the chunk number and one shared pattern
 * buffer. With auto-repair on, a mismatch is traced to its flash block and the block is cleared in
 * the saved map; the pass still returns 0. A stop request ends either phase early.
 */
#include "format/copy_test.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "device/scsi_commands.h"
#include "format/low_level_format.h"
#include "platform/log_format.h"
#include "results/colours.h"

namespace velmira {

namespace {

constexpr uint32_t kQuietTestSectors = 20480;
constexpr uint32_t kPatternChunks = 512;
constexpr uint32_t kSectorsPerMb = 2048;
// The run without auto-repair ends once the count exceeds this, so the eleventh mismatch is still
// logged and then stops the reading.
constexpr int kMaxReportedErrors = 10;
constexpr Rgb kTestBar{150, 10, 180};
constexpr Rgb kDoneBar{50, 50, 200};
constexpr uint32_t kAddressAnswer = 0xA000;

std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One pass of the test over the disk.
class CopyTestRun {
public:
    CopyTestRun(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent, bool autoRepair)
        : drive_(drive), maps_(maps), pass_(static_cast<int>(repairs + 1)), capacity_(capacity),
          step_(CopyTestStep(percent)), autoRepair_(autoRepair), pattern_(kCopyPatternBytes),
          read_(kCopyChunkSectors * 512)
    {
        // Seeding with the current time gives runs started at different seconds different
        // patterns, so data left by an earlier run does not pass as freshly written.
        FillCopyPattern(std::span<uint8_t, kCopyPatternBytes>(pattern_.data(), kCopyPatternBytes),
                        static_cast<uint32_t>(std::time(nullptr)));
    }

    bool WritePhase()
    {
        int64_t shown = -1;
        uint32_t k = 0;
        for (uint64_t s = 0; s < capacity_; s += step_, ++k) {
            if (!ShowProgress(s, shown, [&] {
                    return StrPrintf("97%% Write Test-%d (%d/%d MB)", pass_, static_cast<int>(s / kSectorsPerMb),
                                     static_cast<int>(capacity_ / kSectorsPerMb));
                }))
                return false;
            // Shortens the last chunk at the end of the disk: with capacity 100 and step 64, the
            // second chunk starts at 64 and has 36 sectors.
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunkSectors, capacity_ - s));
            Write10(drive_.CurrentDevice(), static_cast<uint32_t>(s), n, Chunk(k));
        }
        return true;
    }

    // 1 matched, 0 differed, -1 stopped.
    int ReadPhase()
    {
        int64_t shown = -1;
        int result = 1;
        for (uint64_t s = 0; s < capacity_;) {
            if (!ShowProgress(s, shown, [&] {
                    return StrPrintf("98%% Read Test-%d (%d/%d MB)-%d", pass_, static_cast<int>(s / kSectorsPerMb),
                                     static_cast<int>(capacity_ / kSectorsPerMb), errors_);
                }))
                return -1;
            // The chunk number is derived from the position instead of counted, because a repair
            // can skip chunks. This needs s to be a multiple of step_, which both ways of setting
            // next keep true.
            const uint32_t k = static_cast<uint32_t>(s / step_);
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunkSectors, capacity_ - s));
            uint64_t next = s + step_;
            if (Read10(drive_.CurrentDevice(), static_cast<uint32_t>(s), n, read_.data()) &&
                std::memcmp(read_.data(), Chunk(k), n * 512u) != 0) {
                for (uint32_t i = 0; i < n; ++i) {
                    if (std::memcmp(read_.data() + i * 512u, Chunk(k) + i * 512u, 512) == 0)
                        continue;
                    const uint64_t lba = s + i;
                    result = 0;
                    ++errors_;
                    if (!autoRepair_) {
                        drive_.LogPrintf("      ### Error: CopyTest Compare Data Fail(LBA=0x%08X)\r\n",
                                         static_cast<int32_t>(lba));
                        if (errors_ > kMaxReportedErrors)
                            return result;
                        continue;
                    }
                    // One bad sector condemns the whole block, so the rest of that block is
                    // skipped rather than traced again sector by sector.
                    Repair(static_cast<uint32_t>(lba));
                    next = NextChunkAfterBlockOf(lba);
                    break;
                }
            }
            s = next;
        }
        return result;
    }

    int ErrorBlocks() const { return errorBlocks_; }

private:
    // Each chunk starts one byte later in the pattern than the one before, so data that lands in a
    // neighbouring chunk is noticed. The largest offset, 511, plus 64 sectors ends at byte 33279,
    // inside the 33280 bytes; that is why the pattern has a 65th sector.
    const uint8_t* Chunk(uint32_t k) const { return pattern_.data() + k % kPatternChunks; }

    template <typename Text>
    bool ShowProgress(uint64_t s, int64_t& shown, Text text)
    {
        // Display and stop request are handled only when the megabyte changes, which also spares
        // building the text for each chunk. The callers start shown at -1, so the first chunk gets
        // through.
        const int64_t mb = static_cast<int64_t>(s / kSectorsPerMb);
        if (mb == shown)
            return true;
        shown = mb;
        drive_.Display.SetStatusText(text());
        if (drive_.Context().StopRequested()) {
            FailStep(drive_, kResultUserBreak, "CopyTest(User Break)");
            drive_.LogText("\r\n");
            return false;
        }
        return true;
    }

    // The first chunk start in the logical block after the one holding lba.
    uint64_t NextChunkAfterBlockOf(uint64_t lba) const
    {
        const uint64_t group = uint64_t{drive_.Flash.PagesPerBlock} * drive_.Flash.SectorsPerPage;
        // Example: 64 pages of 4 sectors make 256 per block, so LBA 300 lies in a block ending at
        // 512; with step 100 the next chunk start is 600. With unknown geometry it goes on from
        // lba + 1. The result is above lba either way, so the read loop advances.
        const uint64_t groupEnd = group == 0 ? lba + 1 : (lba / group + 1) * group;
        return (groupEnd + step_ - 1) / step_ * step_;
    }

    void Repair(uint32_t lba)
    {
        std::vector<uint8_t> sector(512);
        // Reads the failing sector alone, because the address routine reports on the last read and
        // the chunk read went on past this sector. The data itself is not used.
        Read10(drive_.CurrentDevice(), lba, 1, sector.data());
        drive_.RunLastReadAddressRoutine();
        std::array<uint8_t, 512> answer{};
        drive_.ReadRam(kAddressAnswer, answer);
        const uint32_t ce = answer[0] & 7;
        // The page number is stored high byte first. An answer of 01 00 21 05 with 128 pages per
        // block and 4096 blocks per chip enable means page 0x2105 = 8453, block 66 of chip enable
        // 1, so block 4096 + 66 = 4162 (0x1042), page 5.
        const uint32_t page = uint32_t{answer[1]} << 16 | uint32_t{answer[2]} << 8 | answer[3];
        const uint32_t pagesPerBlock = std::max<uint32_t>(drive_.Flash.PagesPerBlock, 1);
        const uint32_t block = uint32_t{drive_.Flash.BlocksPerCE[0]} * ce + page / pagesPerBlock;
        drive_.LogText(StrPrintf("      ### CPTest: Compare Fail(LBA=0x%08X)", lba));
        drive_.LogText(StrPrintf("-(%02X-%02X%02X%02X)", answer[0], answer[1], answer[2], answer[3]));
        drive_.LogText(StrPrintf(", Block-%04X:%02X)\r\n", block, answer[3] % pagesPerBlock));
        // Successive hits on one block are counted once. The start value -1 matches no block
        // number, which is why the field is wider than the number it holds.
        if (static_cast<int64_t>(block) != lastBlock_) {
            lastBlock_ = block;
            MarkBadInSavedMap(maps_, block);
            ++errorBlocks_;
        }
    }

    CDrive& drive_;
    BlockMaps& maps_;
    const int pass_;
    const uint32_t capacity_;
    const uint32_t step_;
    const bool autoRepair_;
    std::vector<uint8_t> pattern_;
    std::vector<uint8_t> read_;
    int errors_ = 0;
    int errorBlocks_ = 0;
    int64_t lastBlock_ = -1;
};

} // namespace

uint32_t CopyTestStep(int percent)
{
    // Handles zero and negative values before the division. Otherwise 50 percent gives a step of
    // 128 and 30 percent gives 213, rounded down.
    if (percent <= 0)
        return 6400;
    return std::max<uint32_t>(6400u / static_cast<uint32_t>(std::min(percent, 100)), 1u);
}

void FillCopyPattern(std::span<uint8_t, kCopyPatternBytes> pattern, uint32_t seed)
{
    uint32_t x = seed;
    for (uint8_t& byte : pattern) {
        // A linear congruential generator that relies on unsigned wrap-around. Bits 16 to 23 are
        // taken because the low bits of such a generator repeat after short periods. Seed 0 gives
        // 0x269EC3 first, so the first byte is 0x26.
        x = x * 214013u + 2531011u;
        byte = static_cast<uint8_t>(x >> 16);
    }
}

void MarkBadInSavedMap(BlockMaps& maps, uint32_t block)
{
    // Without this return a block reported twice would lower the good-block count twice.
    if (!BlockUsable(maps.SavedBlockMap, block))
        return;
    MarkBlockBad(maps.SavedBlockMap, block);
    --maps.SavedGoodBlocks;
}

int CopyTest(CDrive& drive, BlockMaps& maps, uint32_t repairs, uint32_t capacity, int percent, int autoRepair)
{
    // At exactly this capacity the start, phase and end lines are left out; mismatches and the
    // error-block total are still logged.
    const bool verbose = capacity != kQuietTestSectors;
    if (percent <= 0)
        return 1;
    percent = std::min(percent, 100);
    if (verbose)
        drive.LogPrintf("   CopyTest activate(%d) ... ", percent);
    CopyTestRun run(drive, maps, repairs, capacity, percent, autoRepair != 0);
    if (verbose)
        drive.LogPrintf(", Parameter = %d, %d\r\n", static_cast<int32_t>(kCopyChunkSectors),
                        static_cast<int32_t>(CopyTestStep(percent)));
    drive.Display.SetBarColour(kTestBar);
    if (verbose)
        drive.LogText("   >>> CopyTest WRITE Start : " + LocalTimeText() + " <<<\r\n");
    if (!run.WritePhase())
        return 0;
    if (verbose)
        drive.LogText("   >>> CopyTest READ  Start : " + LocalTimeText() + " <<<\r\n");
    const int result = run.ReadPhase();
    // A stop returns 0 just like a mismatch; the caller tells them apart by the drive's error
    // code. The bar keeps the test colour in that case.
    if (result < 0)
        return 0;
    drive.Display.SetBarColour(kDoneBar);
    if (run.ErrorBlocks() > 0)
        drive.LogPrintf("      ### Total %d Error Blocks found ###\r\n", run.ErrorBlocks());
    if (verbose)
        drive.LogText("   >>> CopyTest END         : " + LocalTimeText() + " <<<\r\n");
    return result;
}

} // namespace velmira
