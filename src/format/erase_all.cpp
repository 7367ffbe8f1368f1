/*
 * Erases the whole flash in two stages that share drive.Flash. First the flash is identified and
 * its page size probed, and the results correct SectorsPerPage and the block counts per chip
 * enable. Then the chip enables are walked in runs of blocks, with the stop request polled before
 * each run and progress shown after it. The order matters, since the loop bounds come from the
 * corrected counts.
 */
#include "format/erase_all.h"

#include <algorithm>
#include <numeric>

#include "format/block_accounting.h"
#include "format/erase.h"
#include "format/low_level_format.h"
#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr Rgb kEraseBar{200, 200, 200};
constexpr uint32_t kEraseRunBlocks = 128;
constexpr uint16_t kUnknownFlashBlocks = 0x4000;
constexpr int kProbeAttempts = 4;

// Both ends count: 0xA4 to 0xA7 keep their byte, while another one, such as 0xA2, is replaced by
// 0xA6 in RunEraseAll.
bool HasOwnEraseRoutine(uint8_t firmware) { return firmware >= 0xA4 && firmware <= 0xA7; }

// The page-size probe: true when the flash has 4 KB pages.
bool ProbeFourKPages(CErase& drive, FormatSteps& steps)
{
    FlashParams& f = drive.Flash;
    // The size the flash was identified with is tried first. With SectorsPerPage 8 the lengths run
    // 4096, 2048 and, after the reset, 4096, 2048 again.
    const uint32_t first = f.SectorsPerPage == 8 ? 4096 : 2048;
    const uint32_t second = first == 4096 ? 2048 : 4096;
    drive.LogText("   Check FLash is 2K or 4K ?\r\n");
    for (int t = 0; t < kProbeAttempts; ++t) {
        const uint32_t length = t % 2 == 0 ? first : second;
        drive.LogPrintf("   Try %d K\r\n", static_cast<int32_t>(length / 1024));
        if (drive.ProbePageSize(length)) {
            drive.LogPrintf("   >>> Parameter shows %d K Flash <<<\r\n", static_cast<int32_t>(length / 1024));
            return length == 4096;
        }
        // Once both lengths have failed, the controller is reset and FindBootBlock run before the
        // second pair of attempts.
        if (t == 1) {
            drive.LogText("   --> Reset it\r\n");
            drive.ResetController();
            StationClock().SleepMs(200);
            steps.FindBootBlock(drive, drive.State.System, drive.State.Sorting, drive.State.Allocation,
                               drive.State.Maps, false);
            StationClock().SleepMs(1000);
        }
        if (t + 1 < kProbeAttempts)
            StationClock().SleepMs(2000);
    }
    // No probe succeeded, so SectorsPerPage decides; a value other than 8 counts as 2 KB pages.
    return f.SectorsPerPage == 8;
}

} // namespace

int RunEraseAll(CErase& drive, FormatSteps& steps)
{
    FlashParams& f = drive.Flash;
    SlotDisplay& display = drive.Display;
    drive.LogPrintf("   [Erase All] %d\r\n", static_cast<int32_t>(f.SectorsPerPage));
    display.ResetColours();
    display.SetBarColour(kEraseBar);
    display.SetSlotProgress(0, "Check FLASH Parameters");
    drive.ErrorCode = kResultPassed;
    const uint32_t startTick = StationClock().TickCount();

    drive.LogPrintf("   Open R743 class (Handle:%08X,FW:%02X)...\r\n", static_cast<int32_t>(drive.CurrentDevice()),
                    drive.FirmwareVersion);
    drive.LogPrintf("   F/W Ver = %02X\r\n", drive.FirmwareVersion);
    // The erase routine must be the one of the controller's own family; a controller
    // without one of its own is driven as the 0xA6 family.
    if (!HasOwnEraseRoutine(drive.FirmwareVersion))
        drive.FirmwareVersion = 0xA6;

    drive.IdentifyFlash();
    // A sector is 512 bytes, so a 128 KB block with 4 sectors per page has 128 / 4 * 2 = 64 pages.
    // With zero sectors the division is skipped and PagesPerBlock keeps what IdentifyFlash left.
    if (f.SectorsPerPage != 0)
        f.PagesPerBlock = static_cast<uint16_t>(f.BlockKB / f.SectorsPerPage * 2);

    if (f.PagesPerBlock == 0) {
        // Without a block size no block can be addressed: every run would erase block 0.
        FailStep(drive, kResultBadFlash, "Flash Parameter Error");
        return 0;
    }
    const bool fourK = ProbeFourKPages(drive, steps);
    f.SectorsPerPage = fourK ? 8 : 4;
    if (f.NewIdFlash)
        drive.LogText("   >>> Maybe New ID Table Flash, Re-Calculate <<<\r\n");

    // Counts in every entry are taken as forced chip enables, and only CE-0 keeps its count; a
    // single zero entry leaves them all unchanged.
    if (std::all_of(f.BlocksPerCE.begin(), f.BlocksPerCE.end(), [](uint16_t b) { return b != 0; })) {
        drive.LogText("   >>> Maybe FORCE CE enable, disable it <<<\r\n");
        std::fill(f.BlocksPerCE.begin() + 1, f.BlocksPerCE.end(), 0);
    }
    uint32_t total = std::accumulate(f.BlocksPerCE.begin(), f.BlocksPerCE.end(), 0u);
    // With a zero total the loop would skip every chip enable and report success without one
    // erase, so CE-0 is given 16384 blocks.
    if (total == 0) {
        f.BlocksPerCE[0] = kUnknownFlashBlocks;
        total = kUnknownFlashBlocks;
    }

    display.SetSlotProgress(0, "Erase All(Start)");
    drive.LogPrintf("   [ FLash : %d, %d, %d ]\r\n", static_cast<int32_t>(total), f.PagesPerBlock,
                    static_cast<int32_t>(f.SectorsPerPage));
    uint32_t done = 0;
    for (int ce = 0; ce < kMaxChipEnables; ++ce) {
        const uint32_t blocks = f.BlocksPerCE[ce];
        if (blocks == 0)
            continue;
        drive.LogPrintf("   CE-%d, Block=%d\r\n", ce, static_cast<int32_t>(blocks));
        for (uint32_t first = 0; first < blocks; first += kEraseRunBlocks) {
            if (drive.Context().StopRequested()) {
                drive.ErrorCode = kResultUserBreak;
                drive.LogPrintf("   ### Err: Erase All stopped at CE-%d, Block=%d (User BREAK).\r\n", ce,
                                static_cast<int32_t>(first));
                display.ShowFailure(StrPrintf("%u %%, Erase All - User BREAK", done * 100 / total));
                return 0;
            }
            // The last run is cut to what is left: 1000 blocks make seven runs of 128 and one of
            // 104. Being at most 128, the length fits the uint8_t argument.
            const uint32_t run = std::min(kEraseRunBlocks, blocks - first);
            // A failed run is expected where it holds bad blocks; only a disk that no
            // longer answers at all ends the erase.
            if (!drive.EraseBlocksRoutine(static_cast<uint8_t>(ce), first, static_cast<uint8_t>(run)) &&
                DiskLost(drive)) {
                drive.ErrorCode = kResultLostConnection;
                drive.LogPrintf("   ### Err: Disk lost at CE-%d, Block=%d.\r\n", ce, static_cast<int32_t>(first));
                display.ShowFailure(StrPrintf("%u %%, Erase All - Lost Connection", done * 100 / total));
                return 0;
            }
            // Blocks of a failed run count too, so done reaches total after the last run.
            done += run;
            const uint32_t percent = done * 100 / total;
            // The bar darkens from 200 at 0 % through 150 at 25 % to 0 at 100 %.
            const uint8_t grey = static_cast<uint8_t>((100 - percent) * 2);
            display.SetBarColour({grey, grey, grey});
            display.SetProgressPercent(static_cast<int>(percent));
            display.SetStatusText(StrPrintf("%u %%, Erase All - %u/%u", percent, done, total));
        }
    }

    display.SetProgressPercent(100);
    display.SetStatusText("100 %, Erase All");
    const uint32_t elapsed = StationClock().TickCount() - startTick;
    drive.LogPrintf("   $$$ Erase All takes %6d sec $$$\r\n", static_cast<int32_t>(elapsed / 1000));
    display.ResetColours();
    display.SetBarColour(colours::kBlack);
    display.SetSlotProgress(100, "Erase All(Done) ...");
    return 1;
}

} // namespace velmira
