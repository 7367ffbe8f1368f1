#include "app/production_job.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "app/completion_text.h"
#include "app/job_verdict.h"
#include "app/unit_plan.h"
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

// A file system the desktop mounted from the disk (it mounts a disk it finds
// formatted, also one that comes back from its restart) is let go before the job
// writes; one that something holds keeps the job from writing at all.
bool ReleaseMountsBeforeWriting(SlotJob& job, JobContext& cx)
{
    const EjectReply reply = cx.devices->ReleaseMounts(job.Device.load());
    if (reply.Done())
        return true;
    const std::string text = !reply.vetoName.empty() ? "Disk in use by " + reply.vetoName
                                                     : "Disk's file systems not released: " + reply.failure;
    cx.results->LogAppend(job, "   ### Err: " + text + ", nothing written.\r\n");
    FailWithText(*cx.results, job, kResultDiskInUse, "Err: " + text);
    return false;
}

// What the job hands to the drive object; Clean passes no MP digits.
DriveSetup MakeDriveSetup(SlotJob& job, SlotResults& results, bool withMpDigits, JobDiskIdentities* identities)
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
    // The disk reports its new serial number from its next restart on: it is still the
    // job's disk.
    if (identities)
        setup.serialGiven = [identities, slot = static_cast<int>(job.SlotIndex)](const std::string& serial) {
            identities->Accept(slot, serial);
        };
    return setup;
}

// One run of the production pipeline on one slot. Each phase answers whether the job
// goes on; a phase that ends the job has already shown and logged why.
class ProductionRun {
public:
    ProductionRun(SlotJob& job, JobContext& cx)
        : job_(job), cx_(cx), r_(*cx.results), set_(*cx.settings), slot_(job.SlotIndex), clock_(StationClock())
    {
    }

    void Run()
    {
        ResetStatusLine();
        if (!TakeSlotDevice())
            return;
        WriteLogHeader();
        if (!ReleaseMountsBeforeWriting(job_, cx_))
            return;
        if (set_.FlashTypeIndex != kFlashTypeDosFormatOnly && !FormatFlash())
            return;
        if (!WaitForRestartedDisk(0) || StopSeen())
            return;
        const std::optional<UnitPlan> plan = PlanDiskUnits();
        if (!plan || !ReleaseMountsBeforeWriting(job_, cx_))
            return;
        std::unique_ptr<DiskLayoutSession> layout = LayOutUnits(*plan);
        if (!layout)
            return;
        // The restart takes the disk off the bus: nothing is sent until it is back.
        RestartController();
        if (!WaitForRestartedDisk(1))
            return;
        if (!InstallPasswordHints(*plan, *layout))
            return;
        layout.reset();
        ReportPass(*plan);
    }

private:
    DeviceHandle Device() const { return job_.Device.load(); }  // anew for every command
    Rgb PassColour() const { return job_.SortingDone ? colours::kPassGreen : colours::kPassLightBlue; }
    void HideProgressBar() { r_.SetProgressBar(slot_, false, r_.Board().Snapshot(slot_).barColour); }
    void ForceCEOffOnDevice()
    {
        ForceCEOff(Device(), static_cast<uint32_t>(2 * job_.PageKB), cx_.forceCeRoutine);
    }
    void Fail(uint8_t code) { r_.SetJobResult(job_, true, code); }

    void ResetStatusLine()
    {
        r_.SetStatusColours(slot_, colours::kBlack, colours::kWindow);
        HideProgressBar();
        r_.SetStatusText(slot_, "Format Start");
    }

    bool TakeSlotDevice()
    {
        job_.Device = cx_.devices->SlotDevice(slot_);
        job_.FirmwareVersion = cx_.devices->SlotFirmwareVersion(slot_);
        if (Device() != kNoDevice)
            return true;
        r_.ShowSlotFailure(slot_, "Device lost connection");
        return false;
    }

    void WriteLogHeader()
    {
        start_ = clock_.Now();
        r_.LogAppend(job_, JobLogHeader(start_, cx_.versionText, slot_, job_.FirmwareVersion));
    }

    // The controller check, the flash ID table and, by mode, the flash ID check or the
    // low-level format. True when the job goes on to the restarted disk.
    bool FormatFlash()
    {
        const uint8_t version = job_.FirmwareVersion;
        ReportSlotStatus(Device(), 0);
        if (version < 0x90) {
            job_.ResultCode = kResultNotSupported;
            Fail(kResultNotSupported);
            r_.ShowSlotFailure(slot_, "Device is not supported");
            return false;
        }

        ForceCEOffOnDevice();
        uint8_t table[kFlashIdTableLength] = {};
        ReadFlashIdTable(Device(), table);
        NoteFlashIds(table);

        if (!InRange(version, 0xA4, 0xA9)) {
            job_.ResultCode = kResultNotSupported;
            r_.LogPrintf(job_, "   Error: This chip(0x%02X) is not supported.\r\n", version);
        } else if (table[48] != 0x55 || table[49] != 0xAA) {
            job_.ResultCode = kResultBadFlash;
            r_.LogAppend(job_, "   ### Error: Something wrong on the FLASH interface.\r\n");
        } else if (set_.FlashTypeIndex == kFlashTypeCheckFlashId) {
            FinishWithFlashIdCheck(table);
            return false;
        } else {
            RunLowLevelFormat();
        }

        if (job_.ResultCode != kResultPassed) {
            r_.LogPrintf(job_, "   ### Err: Low Level Format Fail(%d).\r\n", static_cast<uint8_t>(job_.ResultCode));
            Fail(job_.ResultCode);
            return false;
        }
        // In mode 7 the format step has shown its own verdict.
        if (set_.FlashTypeIndex == kFlashTypeCheckNormalOrDowngrade)
            return false;
        return !StopSeen();
    }

    // The record's flash ID (the first chip's) and chip count, as the ID table shows them;
    // the format replaces them with what it identified.
    void NoteFlashIds(const uint8_t* table)
    {
        int chips = 0;
        for (int entry = 0; entry < 8; ++entry) {
            const uint8_t* id = table + entry * 6 + 1;
            if (std::all_of(id, id + 5, [](uint8_t b) { return b == 0xFF; }))
                continue;
            if (chips++ == 0)
                std::copy(id, id + 5, job_.Facts.FlashId.begin());
        }
        job_.Facts.ChipEnables = chips;
    }

    // Mode 4: the job ends with the flash ID check's verdict.
    void FinishWithFlashIdCheck(const uint8_t* table)
    {
        const FlashIdCheck ids = CheckFlashIds(table, cx_.flash->FlashID);
        if (!ids.ok) {
            job_.ResultCode = kResultBadFlash;
            r_.LogAppend(job_, "   ### Error: Something wrong on the FLASH interface.\r\n");
            r_.LogAppend(job_, ids.log);
            Fail(kResultBadFlash);
            return;
        }
        r_.SetStatusText(slot_, " PASS");
        r_.SetStatusColours(slot_, colours::kBlack, PassColour());
        HideProgressBar();
        job_.ResultCode = kResultPassed;
        r_.SetJobResult(job_, false, kResultPassed);
        MarkDiskFinished(Device());
    }

    void RunLowLevelFormat()
    {
        const FormatOutcome outcome = cx_.formatter->Format(MakeDriveSetup(job_, r_, true, cx_.identities));
        if (!outcome.ok)
            job_.ResultCode = outcome.errorCode;
        job_.SortingDone = outcome.sortingTestsRun;
        job_.BinNumber = outcome.binNumber;
        job_.ForceCEUsed = outcome.forceCEEnabled;
        JobFacts& facts = job_.Facts;
        facts.FlashId = outcome.flashId;
        facts.ChipEnables = outcome.chipEnables;
        facts.GoodBlocks = outcome.goodBlocks;
        facts.PageMode = outcome.pageMode;
        facts.SerialNumber = outcome.serialNumber;
    }

    // The disk leaves the bus for its controller restart; the arrival handling puts the
    // new handle into the record. `restart` numbers the restart in the failure line (the
    // one after the low-level format is 0, the one after the layout 1).
    bool WaitForRestartedDisk(int restart)
    {
        for (int i = 0; i < 10; ++i) {
            if (TestUnitReady(Device())) {
                clock_.SleepMs(200);
                if (ReadCapacity(Device()) != 0)
                    break;
            }
            r_.SetStatusText(slot_, StrPrintf("Wait USB Disk - %d ...", i));
            clock_.SleepMs(1000);
        }
        job_.Capacity = ReadCapacity(Device());
        for (const int pauseMs : {200, 500}) {
            if (job_.Capacity != 0)
                break;
            clock_.SleepMs(pauseMs);
            job_.Capacity = ReadCapacity(Device());
        }
        if (job_.Capacity != 0)
            return true;
        r_.LogPrintf(job_, "   ### Err: Disk re-boot up fail(9%d).\r\n", restart);
        job_.ResultCode = kResultRebootFailed;
        Fail(kResultRebootFailed);
        return false;
    }

    // A stop between the steps ends the job as stopped: the slot shows it and the disk
    // gets the failure indication, so it never looks as if it still ran.
    bool StopSeen()
    {
        if (!cx_.flags->UserBreak)
            return false;
        r_.LogAppend(job_, "   ### User BREAK ###.\r\n");
        job_.ResultCode = kResultUserBreak;
        Fail(kResultUserBreak);
        return true;
    }

    // The CD-ROM unit and the areas; logs the plan's sizes.
    std::optional<UnitPlan> PlanDiskUnits()
    {
        const uint32_t capacity = job_.Capacity;
        std::filesystem::path iso = set_.CDROM_ISO.str();
        if (iso.is_relative() && !cx_.workDir.empty())
            iso = cx_.workDir / iso;
        std::optional<uint64_t> imageBytes;
        if (set_.CdromEnabled) {
            std::error_code ec;
            const auto length = std::filesystem::file_size(iso, ec);
            if (ec) {
                // Producing the disk without its CD-ROM content would pass a disk that is
                // not what was ordered: the missing image fails the slot.
                r_.LogAppend(job_, "   ### Err: CDROM image not found(");
                r_.LogAppend(job_, set_.CDROM_ISO);
                r_.LogAppend(job_, ").\r\n");
                FailWithText(r_, job_, kResultCdromTooLarge, "Err: CD-ROM image not found");
                return std::nullopt;
            }
            imageBytes = length;
        }
        // A forced size left in the settings makes no CD-ROM unit while CD-ROM is off.
        const uint32_t forced = set_.CdromEnabled ? static_cast<uint32_t>(set_.CDROM_ForceSize) : 0;
        const uint32_t cdSectors = CdromUnitSectors(imageBytes, forced);
        // The unit must leave the sectors kept free at the end, or the public area's size
        // would wrap round to some 4 G sectors.
        if (uint64_t{capacity} < uint64_t{cdSectors} + kReservedEndSectors) {
            r_.LogPrintf(job_, "   ### Err: CDROM file too large(%08x<%08x).\r\n", capacity, cdSectors);
            Fail(kResultCdromTooLarge);
            return std::nullopt;
        }
        if (cdSectors != 0) {
            r_.LogAppend(job_, "   CDROM image:");
            r_.LogAppend(job_, set_.CDROM_ISO);
            r_.LogAppend(job_, "\r\n");
        }

        UnitPlan plan = PlanUnits(set_, capacity, cdSectors, iso.string());
        if (plan.twoDisks)
            r_.LogPrintf(job_, "   Total Sectors=%ld, Disk1=%ld, Disk2=%ld\r\n", capacity, plan.FirstSectors(),
                         plan.secondSectors);
        else
            r_.LogPrintf(job_, "   Total=%ld,PublicArea=%ld, SecureArea=%ld, CD=%d\r\n", capacity, plan.FirstSectors(),
                         plan.secondSectors, cdSectors);
        return plan;
    }

    // Partitions and DOS format, at most three attempts. The session stays open for the
    // password hints.
    std::unique_ptr<DiskLayoutSession> LayOutUnits(const UnitPlan& plan)
    {
        std::unique_ptr<DiskLayoutSession> layout = cx_.layout->Open(job_, r_);
        bool laidOut = false;
        for (int n = 1; n <= 3 && !laidOut && layout; ++n) {
            r_.SetSlotProgress(slot_, 98, StrPrintf("DOS Format(%d)", n));
            laidOut = plan.twoDisks ? layout->CreateTwoDisks(plan) : layout->CreatePartitions(plan);
        }
        if (laidOut)
            return layout;
        r_.LogPrintf(job_, "   ### Err: SECURE failed(%d).\r\n", layout ? layout->ErrorCode() : 0);
        Fail(kResultSecureFailed);
        return nullptr;
    }

    void RestartController()
    {
        ForceCEOffOnDevice();
        ResetController(Device());
    }

    bool InstallPasswordHints(const UnitPlan& plan, DiskLayoutSession& layout)
    {
        if (plan.twoDisks) {
            r_.LogAppend(job_, "   >>> Two LUN Disk, no SECURE <<<\r\n");
        } else if (!plan.secureArea) {
            r_.LogAppend(job_, "   >>> no SECURE area <<<\r\n");
        } else if (!InRange(job_.FirmwareVersion, 0x90, 0x9F)) {
            // One hint; tried twice.
            if (!layout.SetPasswordHint(set_.SecurePasswordHint) && !layout.SetPasswordHint(set_.SecurePasswordHint)) {
                r_.LogAppend(job_, "   ### Err: SECURE failed(SetPasswordTip).\r\n");
                Fail(kResultSecureFailed);
                return false;
            }
        } else if (!layout.SetPasswordHints(set_.SecurePasswordHint, set_.PasswordTable[1].Hint,
                                            set_.PasswordTable[2].Hint, set_.PasswordTable[3].Hint)) {
            r_.LogAppend(job_, "   ### Err: SECURE failed(SetPasswordTip2).\r\n");
            Fail(kResultSecureFailed);
            return false;
        }
        return true;
    }

    // The end-of-pass lines, the pass colours and the verdict.
    void ReportPass(const UnitPlan& plan)
    {
        r_.LogAppend(job_, CapacityLine(plan.capacity));
        const std::string elapsed = FormatElapsed(static_cast<long>(clock_.Now() - start_));
        r_.LogAppend(job_, "   Elasped Time = " + elapsed + "\r\n");
        const Rgb pass = PassColour();
        r_.SetStatusColours(slot_, colours::kBlack, pass);

        CompletionFacts facts;
        facts.elapsed = elapsed;
        facts.formattedMB = FormattedSizeMB(Device());
        facts.capacity = plan.capacity;
        facts.cdSectors = plan.cdSectors;
        facts.binNumber = job_.BinNumber;
        facts.cdrom = set_.CdromEnabled != 0;
        facts.twoAreas = set_.TwoDisks || set_.SecureEnabled;
        const CompletionLines lines = CompletionText(facts);
        r_.LogAppend(job_, lines.log);
        r_.SetStatusText(slot_, lines.status);
        HideProgressBar();
        r_.SetSummaryColours(slot_, colours::kBlack, pass);
        r_.SetSummaryImage(slot_, kImagePassed);

        r_.SetJobResult(job_, false, kResultPassed);
        // A disk that does not take its finished mark is not a finished disk.
        if (!MarkDiskFinished(Device())) {
            r_.LogAppend(job_, "   ### Err: Disk lost after restart.\r\n");
            job_.ResultCode = kResultRebootFailed;
            Fail(kResultRebootFailed);
        }
    }

    SlotJob& job_;
    JobContext& cx_;
    SlotResults& r_;
    const ProductionSettings& set_;
    const int slot_;
    Clock& clock_;
    std::time_t start_ = 0;
};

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

namespace {

// The job's record starts afresh; its times are the station's.
void BeginFacts(SlotJob& job, bool clean)
{
    job.Facts = JobFacts{};
    job.Facts.Clean = clean;
    job.Facts.Start = StationClock().Now();
}

void EndJob(SlotJob& job, JobContext& cx)
{
    JobFacts& facts = job.Facts;
    facts.End = StationClock().Now();
    const SlotLines lines = cx.results->Board().Snapshot(job.SlotIndex);
    facts.Passed = facts.Clean ? SlotCleaned(job, lines) : SlotPassed(job, lines);
    facts.ResultCode = job.ResultCode;
    facts.StatusText = lines.statusText;
    cx.results->FinishJob(job.SlotIndex);
}

} // namespace

void ProductionJob(SlotJob& job, JobContext& cx)
{
    BeginFacts(job, false);
    ProductionRun(job, cx).Run();
    EndJob(job, cx);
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
    BeginFacts(job, true);
    r.SetStatusColours(s, colours::kWhite, colours::kBlack);
    r.SetProgressBar(s, true, colours::kBarGrey);
    r.SetStatusText(s, "");

    job.Device = cx.devices->SlotDevice(s);
    const DeviceHandle device = job.Device.load();
    if (device == kNoDevice) {
        r.ShowSlotFailure(s, "Device lost connection");
        job.ResultCode = kResultLostConnection;
        return EndJob(job, cx);
    }
    r.LogAppend(job, JobLogHeader(StationClock().Now(), cx.versionText, s, job.FirmwareVersion));
    r.LogAppend(job, StrPrintf("Handle : %08X\r\n", static_cast<unsigned>(device)));

    if (!ReleaseMountsBeforeWriting(job, cx))
        return EndJob(job, cx);
    if (job.PageKB <= 0 || job.BlockKB <= 0) {
        r.SetStatusText(s, "Flash Parameters Error");
        r.SetStatusColours(s, colours::kWhite, colours::kDarkRed);
    } else {
        const EraseOutcome outcome = cx.formatter->EraseAll(MakeDriveSetup(job, r, false, cx.identities));
        if (!outcome.done)
            job.ResultCode = outcome.errorCode;
    }
    EndJob(job, cx);
}

} // namespace velmira
