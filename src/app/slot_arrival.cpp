// The main window's handling of disks: the start-up scan, volume arrival and removal,
// the settle countdown of the arrival tick with its flash check, and automatic start.

#include <QCoreApplication>

#include "config/flash_check.h"
#include "app/station_model.h"
#include "app/station_texts.h"
#include "device/scsi_commands.h"
#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira {

namespace {
constexpr const char* kNoAccessText = "No right to send vendor commands";
} // namespace

void StationModel::SetStatusTextColour(int slot, Rgb colour)
{
    station_.Board().SetStatusColours(slot, colour, station_.Board().Snapshot(slot).statusBackground);
}

void StationModel::SetSummaryTextColour(int slot, Rgb colour)
{
    station_.Board().SetSummaryColours(slot, colour, station_.Board().Snapshot(slot).summaryBackground);
}

uint32_t StationModel::VolumeOrCapacityMB(char letter, DeviceHandle device)
{
    const uint32_t volumeMB = setup_.tree->VolumeSizeMB(letter);
    return volumeMB >= 1 ? volumeMB : ReadCapacity(device) / 2048;
}

void StationModel::ShowFormattedSize(int slot, int sizeMB, bool gigabytesAbove8191)
{
    SetSummaryTextColour(slot, slotcolours::kFormattedGreen);
    SetStatusTextColour(slot, slotcolours::kFormattedGreen);
    station_.Board().SetStatusText(slot, gigabytesAbove8191 && sizeMB > 8191
                                             ? StrPrintf(">>> Disk is formatted, DiskSize=%.2f GB <<<", sizeMB / 1024.0)
                                             : StrPrintf(">>> Disk is formatted, DiskSize=%d MB <<<", sizeMB));
}

void StationModel::ShowControllerFailure(int slot, uint8_t version)
{
    SlotResults& r = station_.Results();
    // A station without the right to send vendor commands reads no firmware byte at
    // all; the slot names that cause instead of an unknown controller.
    const bool noAccess = version == 0 && !accessProblem_.empty();
    r.SetSummaryText(slot, 1, noAccess ? kNoAccessText : ControllerText(version));
    r.SetSummaryImage(slot, kImageFailed);
    r.ShowSlotFailure(slot, station_.Texts().Text(kTextControllerNotSupported));
}

bool StationModel::CheckSlotFlash(int slot, DeviceHandle device)
{
    uint8_t table[kFlashIdTableLength] = {};
    SlotResults& r = station_.Results();
    if (!ReadFlashIdTable(device, table)) {
        // A disk that does not give its flash table is refused like an unknown flash;
        // the slot says so instead of keeping an older text. A running job's line is
        // the job's.
        if (!station_.JobRunning(slot)) {
            r.SetSummaryImage(slot, kImageFailed);
            r.ShowSlotFailure(slot, station_.Texts().Text(kTextBadFlash));
        }
        return false;
    }
    const FlashCheck check = CheckFlashTable(table, LoadCatalogue(setup_.catalogue), Settings().FlashIndex);
    SlotJob& job = station_.Job(slot);
    r.SetStatusText(slot, check.statusText);
    if (check.summarySet)
        r.SetSummaryText(slot, 1, check.summaryName);
    // A running job reads its flash geometry while it works; the check of its own
    // disk finds the same values, so they are left as the job has them.
    if (check.recordSet && !station_.JobRunning(slot)) {
        job.CECount = check.ceCount;
        job.PageKB = check.pageKB;
        job.BlockKB = check.blockKB;
        job.MPDigits = check.mpDigits;
        job.NewID = check.newId;
    }
    if (check.noFlash) {
        r.SetSummaryImage(slot, kImageFailed);
        r.SetSummaryText(slot, 1, "( No FLASH )");
        r.ShowSlotFailure(slot, station_.Texts().Text(kTextBadFlash));
        return false;
    }
    if (!check.ok) {
        r.SetSummaryImage(slot, kImageFailed);
        r.ShowSlotFailure(slot, station_.Texts().Text(kTextBadFlash));
        return false;
    }
    return true;
}

bool StationModel::SendForceCeOff(int slot, DeviceHandle device)
{
    // Without the routine nothing is sent: the controller would run a page of zeros.
    const JobContext& cx = station_.Context();
    if (!cx.forceCeProblem.empty())
        return false;
    ForceCEOff(device, static_cast<uint32_t>(2 * station_.Job(slot).PageKB), cx.forceCeRoutine);
    return true;
}

void StationModel::ForceCeOffAndRecheck(int slot, DeviceHandle device, bool* ok)
{
    SlotJob& job = station_.Job(slot);
    if (job.CECount > 7 && FlashTypeIndex() != kFlashTypeDosFormatOnly && SendForceCeOff(slot, device)) {
        const bool again = CheckSlotFlash(slot, device);
        if (ok)
            *ok = again;
    }
}

void StationModel::StartupScanTick()
{
    SlotBoard& board = station_.Board();
    for (int s = 0; s < kSlotCount; ++s) {
        SlotJob& job = station_.Job(s);
        const DeviceHandle device = discovery_.SlotDevice(s);
        job.Device = device;
        if (device == kNoDevice) {
            board.SetSummaryText(s, 0, "");
            board.SetSummaryText(s, 1, "");
            board.SetSummaryImage(s, kImageNone);
            board.SetStatusText(s, "");
            board.SetStatusColours(s, colours::kBlack, colours::kWindow);
            continue;
        }
        job.ResultCode = kResultPassed;
        job.PageKB = job.BlockKB = 0;
        job.MPDigits = {};
        job.BinNumber = 0;
        board.SetProgressBar(s, false, board.Snapshot(s).barColour);
        board.SetStatusColours(s, colours::kBlack, colours::kWindow);
        board.SetSummaryText(s, 0, StrPrintf(" %c:", LetterOfMask(discovery_.SlotLetterMask(s))));
        board.SetSummaryImage(s, kImageInWork);
        station_.Identities().DiskArrived(s, discovery_.SlotSerialNumber(s));
        QCoreApplication::processEvents();

        const uint8_t version = discovery_.SlotFirmwareVersion(s);
        if (!IsArrivalSupported(version)) {
            ShowControllerFailure(s, version);
            SetSummaryTextColour(s, slotcolours::kRefusedRed);
            job.ResultCode = kResultNotSupported;
            continue;
        }
        bool ok = CheckSlotFlash(s, device);
        ForceCeOffAndRecheck(s, device, &ok);
        flashRefused_[s] = !ok;
        if (!ok) {
            // Refused for production: the check's failure stays on the slot.
            job.ResultCode = kResultFlashNotFound;
            continue;
        }
        uint32_t capacity = ReadCapacity(device);
        if (capacity == 0) {
            SendForceCeOff(s, device);
            StationClock().SleepMs(3000);
            capacity = ReadCapacity(device);
            if (capacity == 0)
                continue;
        }
        const uint32_t volumeMB = setup_.tree->VolumeSizeMB(LetterOfMask(discovery_.SlotLetterMask(s)));
        const int sizeMB = static_cast<int>(volumeMB >= 1 ? volumeMB : capacity / 2048);
        ShowFormattedSize(s, sizeMB, /*gigabytesAbove8191=*/true);
    }
    startupScanDone_ = true;
    if (!autoStart_ && !station_.Flags().Busy())
        buttons_.SetDiskButtons(discovery_.DeviceCount());
    Changed();
}

bool StationModel::AnySlotSettling() const
{
    for (int s = 0; s < kSlotCount; ++s)
        if (station_.Job(s).SettleCount != 0)
            return true;
    return false;
}

void StationModel::OnVolumeArrival(uint32_t unitMask)
{
    SlotBoard& board = station_.Board();
    for (const SlotArrival& arrival : discovery_.OnVolumeArrival(unitMask)) {
        const int s = arrival.slot;
        SlotJob& job = station_.Job(s);
        if (station_.JobRunning(s) && arrival.device != kNoDevice) {
            // A different disk in the port of a running job, whose own disk is away
            // for its controller restart: the job never sends it a command (its wait
            // for its disk fails), and it is a new arrival once the job has ended.
            if (!station_.Identities().IsJobDisk(s, arrival.serialNumber)) {
                station_.Results().LogAppend(
                    job, StrPrintf("   ### Err: another disk (SN=%s) came to this port.\r\n", arrival.serialNumber.c_str()));
                arrivalAfterJob_[s] = arrival;
                continue;
            }
            // The disk of a running job coming back from the job's own controller
            // restart: the job takes the new handle and keeps its lines and verdict;
            // it is no new arrival, so no countdown, no flash check over its lines, no
            // automatic start.
            station_.Identities().Accept(s, arrival.serialNumber);
            job.Device = arrival.device;
            job.FirmwareVersion = arrival.firmwareVersion;
            job.DriveLetter = arrival.letter;
            job.SettleCount = 0;
            board.SetSummaryText(s, 0, StrPrintf("%c:", arrival.letter));
            continue;
        }
        ArriveAtSlot(arrival);
    }
    Changed();
}

void StationModel::ArriveAtSlot(const SlotArrival& arrival)
{
    SlotBoard& board = station_.Board();
    SlotResults& r = station_.Results();
    const int s = arrival.slot;
    SlotJob& job = station_.Job(s);
    arrivalAfterJob_[s].reset();
    station_.Identities().DiskArrived(s, arrival.serialNumber);
    board.SetProgressBar(s, false, board.Snapshot(s).barColour);
    board.SetStatusColours(s, colours::kBlack, colours::kWindow);
    board.SetSummaryText(s, 0, StrPrintf("%c:", arrival.letter));
    board.SetSummaryText(s, 1, "");
    board.SetSummaryImage(s, kImageInWork);
    SetSummaryTextColour(s, colours::kBlack);

    job.Device = arrival.device;
    flashRefused_[s] = false;
    if (arrival.device == kNoDevice) {
        r.SetSummaryText(s, 1, discovery_.SlotDeviceName(s));
        r.SetSummaryImage(s, kImageFailed);
        r.ShowSlotFailure(s, station_.Texts().Text(kTextControllerNotSupported));
        job.ResultCode = kResultNotSupported;
        return;
    }
    job.FirmwareVersion = arrival.firmwareVersion;
    job.SettleCount = kSettleTicks;
    job.DriveLetter = arrival.letter;
    job.DiskSizeMB = 0;
    // A job that is running on this slot (its disk is back from the controller
    // restart) keeps the flash geometry it works with.
    if (!station_.JobRunning(s))
        job.PageKB = job.BlockKB = 0;
}

void StationModel::OnVolumeRemoval(uint32_t unitMask)
{
    SlotBoard& board = station_.Board();
    const bool cleanData = Settings().CleanDataOnRemoveDevice != 0;
    for (const int s : discovery_.OnVolumeRemoval(unitMask)) {
        SlotJob& job = station_.Job(s);
        arrivalAfterJob_[s].reset();
        const bool running = station_.JobRunning(s);
        job.SettleCount = 0;
        flashRefused_[s] = false;
        if (!station_.Flags().Busy() && !ejecting_)
            buttons_.SetDiskButtons(discovery_.DeviceCount());

        job.Device = kNoDevice;
        job.DriveLetter = ' ';
        job.FirmwareVersion = 0;
        job.DiskSizeMB = 0;
        // The disk of a running job is away for the job's controller restart, or its
        // removal is handled after the job ended but before its finish notice: the
        // verdict, the lines and the log stay the job's (a verdict set meanwhile would
        // otherwise turn into a pass with empty lines).
        if (running)
            continue;
        job.ResultCode = kResultPassed;
        job.PageKB = job.BlockKB = 0;

        board.SetSummaryImage(s, kImageNone);
        board.SetProgressBar(s, false, board.Snapshot(s).barColour);
        const SlotLines lines = board.Snapshot(s);
        Rgb summaryText = lines.summaryTextColour;
        Rgb statusText = lines.statusTextColour;
        if (cleanData) {
            board.SetSummaryText(s, 0, "");
            board.SetSummaryText(s, 1, "");
            board.SetStatusText(s, "");
            statusText = colours::kBlack;
        } else {
            summaryText = statusText = slotcolours::kRemovedGrey;
        }
        board.SetSummaryColours(s, summaryText, colours::kWhite);
        board.SetStatusColours(s, statusText, colours::kWindow);
        if (job.Log)
            job.Log->Clear();
    }
    Changed();
}

void StationModel::ArrivalTick()
{
    if (arrivalTickRunning_)
        return;
    arrivalTickRunning_ = true;
    SlotBoard& board = station_.Board();
    bool settling = false;
    for (int s = 0; s < kSlotCount; ++s) {
        SlotJob& job = station_.Job(s);
        if (job.SettleCount == 0)
            continue;
        settling = true;
        const uint8_t now = --job.SettleCount;

        if (now <= 1 && job.FirmwareVersion == 0) {
            discovery_.OpenSlotDevice(s, job.DriveLetter);
            job.Device = discovery_.SlotDevice(s);
            if (job.Device != kNoDevice) {
                job.FirmwareVersion = discovery_.SlotFirmwareVersion(s);
                job.DiskSizeMB = 0;
            }
        }
        const DeviceHandle device = job.Device;
        if (now == 1) {
            SetStatusTextColour(s, colours::kBlack);
            job.DiskSizeMB = static_cast<int32_t>(VolumeOrCapacityMB(job.DriveLetter, device));
            bool ok = CheckSlotFlash(s, device);
            ForceCeOffAndRecheck(s, device, &ok);
            flashRefused_[s] = !ok;
        } else if (now == 0) {
            if (job.FirmwareVersion == 0)
                job.FirmwareVersion = discovery_.SlotFirmwareVersion(s);
            if (!IsArrivalSupported(job.FirmwareVersion)) {
                ShowControllerFailure(s, job.FirmwareVersion);
                job.ResultCode = kResultNotSupported;
            } else {
                // A failed flash check keeps its failure on the slot until the disk leaves.
                if (job.DiskSizeMB != 0 && !flashRefused_[s])
                    ShowFormattedSize(s, job.DiskSizeMB, /*gigabytesAbove8191=*/false);
                if (autoStart_ && !station_.JobRunning(s))
                    station_.AutoStart(s);
            }
        } else {
            board.SetStatusText(s, "Wait Driver Ready" + std::string(now, '.'));
            SetStatusTextColour(s, slotcolours::kWaitPurple);
        }
    }
    if (!autoStart_ && !station_.Flags().Busy() && !settling && !ejecting_)
        buttons_.SetDiskButtons(discovery_.DeviceCount());
    Changed();
    QCoreApplication::processEvents();
    arrivalTickRunning_ = false;
}

} // namespace velmira
