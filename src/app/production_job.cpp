#include "app/production_job.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "config/flash_check.h"
#include "device/scsi_commands.h"
#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

std::string FormatLocal(std::time_t t, const char* format)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

bool InRange(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

// The Err text of a failure whose status line carries its own words.
void FailWithText(SlotResults& r, SlotJob& job, uint8_t code, const std::string& text)
{
    r.SetJobResult(job, true, code);
    r.ShowSlotFailure(job.SlotIndex, text);
}

// What the job hands to the drive object; Clean passes no MP digits.
DriveSetup MakeDriveSetup(SlotJob& job, SlotResults& results, bool withMpDigits)
{
    DriveSetup setup;
    setup.job = &job;
    setup.log = job.Log;
    setup.board = &results.Board();
    setup.listGroup = job.SlotIndex / 4;
    setup.listRow = job.SlotIndex % 4;
    setup.sectorsPerPage = 2 * job.PageKB;
    setup.blockKB = job.BlockKB;
    if (withMpDigits)
        setup.mpDigits = job.MPDigits;
    setup.newIdFlash = job.NewID;
    return setup;
}

} // namespace

std::string FormatElapsed(long seconds)
{
    if (seconds < 0)
        seconds = 0;
    return StrPrintf("%02ld:%02ld:%02ld", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
}

std::string JobLogHeader(std::time_t now, const std::string& versionText, int slot, uint8_t firmwareVersion)
{
    std::string header = FormatLocal(now, "Date : %Y-%m-%d %H:%M:%S") + "\r\n";
    header += "Tools: USB Velmira " + versionText + "\r\n";
    header += StrPrintf("Device %d:0x%02X\r\n", slot + 1, firmwareVersion);
    return header;
}

void ProductionJob(SlotJob& job, JobContext& cx)
{
    SlotResults& r = *cx.results;
    const ProductionSettings& set = *cx.settings;
    const int s = job.SlotIndex;
    Clock& clock = StationClock();
    auto device = [&job] { return job.Device.load(); };
    auto finish = [&] { r.FinishJob(s); };

    // 1. Status line reset.
    r.SetStatusColours(s, colours::kBlack, colours::kWindow);
    r.SetProgressBar(s, false, r.Board().Snapshot(s).barColour);
    r.SetStatusText(s, "Format Start");

    // 2-3. The slot's device.
    job.Device = cx.devices->SlotDevice(s);
    job.FirmwareVersion = cx.devices->SlotFirmwareVersion(s);
    if (device() == kNoDevice) {
        r.ShowSlotFailure(s, "Device lost connection");
        return finish();
    }

    // 4. Log header.
    const std::time_t start = clock.Now();
    r.LogAppend(job, JobLogHeader(start, cx.versionText, s, job.FirmwareVersion));
    const uint8_t version = job.FirmwareVersion;

    if (set.FlashTypeIndex != kFlashTypeDosFormatOnly) {
        // 6-7. Controller check.
        ReportSlotStatus(device(), 0);
        if (version < 0x90) {
            job.ResultCode = kResultNotSupported;
            r.SetJobResult(job, true, kResultNotSupported);
            r.ShowSlotFailure(s, "Device is not supported");
            return finish();
        }

        // 8. Flash ID table.
        ForceCEOff(device(), static_cast<uint32_t>(2 * job.PageKB), cx.forceCeRoutine);
        uint8_t table[kFlashIdTableLength] = {};
        ReadFlashIdTable(device(), table);

        // 9. Decide.
        if (!InRange(version, 0xA4, 0xA9)) {
            job.ResultCode = kResultNotSupported;
            r.LogPrintf(job, "   Error: This chip(0x%02X) is not supported.\r\n", version);
        } else if (table[48] != 0x55 || table[49] != 0xAA) {
            job.ResultCode = kResultBadFlash;
            r.LogAppend(job, "   ### Error: Something wrong on the FLASH interface.\r\n");
        } else if (set.FlashTypeIndex == kFlashTypeCheckFlashId) {
            const FlashIdCheck ids = CheckFlashIds(table, cx.flash->FlashID);
            if (!ids.ok) {
                job.ResultCode = kResultBadFlash;
                r.LogAppend(job, "   ### Error: Something wrong on the FLASH interface.\r\n");
                r.LogAppend(job, ids.log);
                r.SetJobResult(job, true, kResultBadFlash);
                return finish();
            }
            r.SetStatusText(s, " PASS");
            r.SetStatusColours(s, colours::kBlack, job.SortingDone ? colours::kPassGreen : colours::kPassLightBlue);
            r.SetProgressBar(s, false, r.Board().Snapshot(s).barColour);
            job.ResultCode = kResultPassed;
            r.SetJobResult(job, false, kResultPassed);
            MarkDiskFinished(device());
            return finish();
        } else {
            const FormatOutcome outcome = cx.formatter->Format(MakeDriveSetup(job, r, true));
            if (!outcome.ok)
                job.ResultCode = outcome.errorCode;
            job.SortingDone = outcome.sortingTestsRun;
            job.BinNumber = outcome.binNumber;
            job.ForceCEUsed = outcome.forceCEEnabled;
        }

        // 10. Verdict of the low-level format.
        if (job.ResultCode != kResultPassed) {
            r.LogPrintf(job, "   ### Err: Low Level Format Fail(%d).\r\n", static_cast<uint8_t>(job.ResultCode));
            r.SetJobResult(job, true, job.ResultCode);
            return finish();
        }
        if (cx.flags->UserBreak || set.FlashTypeIndex == kFlashTypeCheckNormalOrDowngrade)
            return finish();
    }

    // 11. Wait for the disk to come back from its controller restart.
    for (int i = 0; i < 10; ++i) {
        if (TestUnitReady(device())) {
            clock.SleepMs(200);
            if (ReadCapacity(device()) != 0)
                break;
        }
        r.SetStatusText(s, StrPrintf("Wait USB Disk - %d ...", i));
        clock.SleepMs(1000);
    }
    job.Capacity = ReadCapacity(device());
    if (job.Capacity == 0) {
        clock.SleepMs(200);
        job.Capacity = ReadCapacity(device());
    }
    if (job.Capacity == 0) {
        clock.SleepMs(500);
        job.Capacity = ReadCapacity(device());
    }
    if (job.Capacity == 0) {
        r.LogPrintf(job, "   ### Err: Disk re-boot up fail(9%d).\r\n", 0);
        job.ResultCode = kResultRebootFailed;
        r.SetJobResult(job, true, kResultRebootFailed);
        return finish();
    }
    const uint32_t capacity = job.Capacity;

    // 12. Stop request.
    if (cx.flags->UserBreak) {
        r.LogAppend(job, "   ### User BREAK ###.\r\n");
        return finish();
    }

    // 13. CD-ROM image.
    uint32_t cdSectors = 0;
    std::filesystem::path iso = set.CDROM_ISO.str();
    if (iso.is_relative() && !cx.workDir.empty())
        iso = cx.workDir / iso;
    if (set.CdromEnabled) {
        std::error_code ec;
        const auto length = std::filesystem::file_size(iso, ec);
        if (ec) {
            // Producing the disk without its CD-ROM content would pass a disk that is
            // not what was ordered: the missing image fails the slot.
            r.LogAppend(job, "   ### Err: CDROM image not found(");
            r.LogAppend(job, set.CDROM_ISO);
            r.LogAppend(job, ").\r\n");
            FailWithText(r, job, kResultCdromTooLarge, "Err: CD-ROM image not found");
            return finish();
        }
        cdSectors = static_cast<uint32_t>((length + 2047) / 2048 * 4);
    }
    if (set.CDROM_ForceSize != 0)
        cdSectors = set.CDROM_ForceSize;
    if (capacity < cdSectors) {
        r.LogPrintf(job, "   ### Err: CDROM file too large(%08x<%08x).\r\n", capacity, cdSectors);
        r.SetJobResult(job, true, kResultCdromTooLarge);
        return finish();
    }
    if (cdSectors != 0) {
        r.LogAppend(job, "   CDROM image:");
        r.LogAppend(job, set.CDROM_ISO);
        r.LogAppend(job, "\r\n");
    }

    // 14. Area sizes (unsigned 32-bit).
    const uint32_t avail = capacity - cdSectors - 128;
    uint32_t second = set.Partition2Size * 2048u;
    if (second == 0 && set.Partition1Size != 0)
        second = avail - set.Partition1Size * 2048u;
    if (second > avail)
        second = avail;
    const bool twoUnits = set.TwoDisks && set.CDROM_ForceSize == 0;
    if (twoUnits)
        r.LogPrintf(job, "   Total Sectors=%ld, Disk1=%ld, Disk2=%ld\r\n", capacity, avail - second, second);
    else
        r.LogPrintf(job, "   Total=%ld,PublicArea=%ld, SecureArea=%ld, CD=%d\r\n", capacity, avail - second, second,
                    cdSectors);

    // 15. Partition and DOS format.
    std::unique_ptr<DiskLayoutSession> layout = cx.layout->Open(job, r);
    const std::string folder1 = set.EnablePostCopy ? set.PostCopyPath.str() : std::string();
    const std::string folder2 = set.EnablePostCopy2 ? set.PostCopyPath2.str() : std::string();
    bool laidOut = false;
    for (int n = 1; n <= 3 && !laidOut && layout; ++n) {
        r.SetSlotProgress(s, 98, StrPrintf("DOS Format(%d)", n));
        if (twoUnits) {
            laidOut = layout->CreateTwoDisks(capacity, second, folder1, folder2, 0);
        } else {
            const uint32_t secure = set.SecureEnabled ? second : 0;
            laidOut = layout->CreatePartitions(capacity, cdSectors, set.SecurePassword, set.SecurePassword,
                                               set.SecurePasswordHint, secure, 128, folder1, folder2,
                                               cdSectors != 0 ? iso.string() : std::string(), 0);
        }
    }
    if (!laidOut) {
        r.LogPrintf(job, "   ### Err: SECURE failed(%d).\r\n", layout ? layout->ErrorCode() : 0);
        r.SetJobResult(job, true, kResultSecureFailed);
        return finish();
    }

    // 16. Controller restart.
    ForceCEOff(device(), static_cast<uint32_t>(2 * job.PageKB), cx.forceCeRoutine);
    ResetController(device());

    // 17. Secure area.
    if (twoUnits) {
        r.LogAppend(job, "   >>> Two LUN Disk, no SECURE <<<\r\n");
    } else if (!set.SecureEnabled) {
        r.LogAppend(job, "   >>> no SECURE area <<<\r\n");
    } else if (!InRange(version, 0x90, 0x9F)) {
        if (!layout->SetPasswordHint(set.SecurePasswordHint) && !layout->SetPasswordHint(set.SecurePasswordHint)) {
            r.LogAppend(job, "   ### Err: SECURE failed(SetPasswordTip).\r\n");
            r.SetJobResult(job, true, kResultSecureFailed);
            return finish();
        }
    } else if (!layout->SetPasswordHints(set.SecurePasswordHint, set.PasswordTable[1].Hint, set.PasswordTable[2].Hint,
                                         set.PasswordTable[3].Hint)) {
        r.LogAppend(job, "   ### Err: SECURE failed(SetPasswordTip2).\r\n");
        r.SetJobResult(job, true, kResultSecureFailed);
        return finish();
    }
    layout.reset();

    // 18. Capacity line.
    if (capacity < 8192)
        r.LogPrintf(job, "   Total Capacity: %ld sectors, %lu Bytes\r\n", capacity, static_cast<long>(capacity) * 512);
    else
        r.LogPrintf(job, "   Total Capacity: %ld sectors, %lu MBytes\r\n", capacity, capacity / 2048);

    // 19. Elapsed time.
    const std::string elapsed = FormatElapsed(static_cast<long>(clock.Now() - start));
    r.LogAppend(job, "   Elasped Time = " + elapsed + "\r\n");

    // 20. Pass colour.
    const Rgb pass = job.SortingDone ? colours::kPassGreen : colours::kPassLightBlue;
    r.SetStatusColours(s, colours::kBlack, pass);

    // 21. Disk size.
    double diskMB = FormattedSizeMB(device());
    if (diskMB <= 0)
        diskMB = capacity / 2048.0 - (cdSectors / 2048.0 + 1);

    // 22. Completion text.
    std::string text;
    const uint32_t bin = job.BinNumber;
    if (set.CdromEnabled) {
        const int cdMB = static_cast<int>(cdSectors / 2048 + 1);
        text = bin ? StrPrintf(" %s Complete, Disk=%.1f MB, CD=%d MB (Bin%u)", elapsed.c_str(), diskMB, cdMB, bin)
                   : StrPrintf(" %s Complete, Disk=%.1f MB, CD=%d MB", elapsed.c_str(), diskMB, cdMB);
    } else if (set.TwoDisks || set.SecureEnabled) {
        double secondMB = capacity / 2048.0 - diskMB - 1;
        if (secondMB < 0)
            secondMB = 0;
        text = bin ? StrPrintf(" %s Complete, Disks=%.0f+%.0f MBytes (Bin%u)", elapsed.c_str(), diskMB, secondMB, bin)
                   : StrPrintf(" %s Complete, Disks=%.0f+%.0f MBytes", elapsed.c_str(), diskMB, secondMB);
        r.LogAppend(job, "  ");
    } else {
        text = bin ? StrPrintf(" %s Complete, Disk=%.1f MBytes (Bin%u)", elapsed.c_str(), diskMB, bin)
                   : StrPrintf(" %s Complete, Disk=%.1f MBytes", elapsed.c_str(), diskMB);
    }
    r.LogAppend(job, "  " + text + "\r\n");
    r.SetStatusText(s, text);
    r.SetProgressBar(s, false, r.Board().Snapshot(s).barColour);
    r.SetSummaryColours(s, colours::kBlack, pass);
    r.SetSummaryImage(s, kImagePassed);

    // 23. Verdict.
    r.SetJobResult(job, false, kResultPassed);
    MarkDiskFinished(device());
    finish();
}

void DelayedProductionJob(SlotJob& job, JobContext& context)
{
    StationClock().SleepMs(3000);
    ProductionJob(job, context);
}

void CleanJob(SlotJob& job, JobContext& cx)
{
    SlotResults& r = *cx.results;
    const int s = job.SlotIndex;
    r.SetStatusColours(s, colours::kWhite, colours::kBlack);
    r.SetProgressBar(s, true, colours::kBarGrey);
    r.SetStatusText(s, "");

    job.Device = cx.devices->SlotDevice(s);
    const DeviceHandle device = job.Device.load();
    if (device == kNoDevice) {
        r.ShowSlotFailure(s, "Device lost connection");
        job.ResultCode = kResultLostConnection;
        return r.FinishJob(s);
    }
    r.LogAppend(job, JobLogHeader(StationClock().Now(), cx.versionText, s, job.FirmwareVersion));
    r.LogAppend(job, StrPrintf("Handle : %08X\r\n", static_cast<unsigned>(device)));

    if (job.PageKB <= 0 || job.BlockKB <= 0) {
        r.SetStatusText(s, "Flash Parameters Error");
        r.SetStatusColours(s, colours::kWhite, colours::kDarkRed);
    } else {
        const EraseOutcome outcome = cx.formatter->EraseAll(MakeDriveSetup(job, r, false));
        if (!outcome.done)
            job.ResultCode = outcome.errorCode;
    }
    r.FinishJob(s);
}

} // namespace velmira
