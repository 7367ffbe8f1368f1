/*
 * Runs one low-level format or one erase-all by building a drive object on the slot's device,
 * filling it from the job's setup and copying what it leaves behind into an outcome. Both paths
 * share HandOver for the log, display, list position and flash geometry; the format adds settings,
 * card information and sorting statistics. The setters replace members that Format reads without a
 * lock, so they must run before jobs start.
 */
#include "app/drive_formatter.h"

#include "drive/drive_context.h"
#include "drive/drive_log.h"
#include "format/erase.h"
#include "format/format_settings.h"
#include "format/r743_byte.h"

namespace velmira {

namespace {

// The drive's log lines go into the slot's log.
class SlotLogSink final : public DriveLog {
public:
    explicit SlotLogSink(SlotLog* log) : log_(log) {}
    void Append(std::string_view text) override
    {
        // A setup without a log still gets a sink; its lines are dropped here.
        if (log_)
            log_->Append(std::string(text));
    }

private:
    SlotLog* log_;
};

void HandOver(CR743Byte& drive, const DriveSetup& setup, DriveLog& log, bool withMpDigits)
{
    drive.Log = &log;
    // The address is passed, not the handle, so a handle stored in the job later can be read
    // through it; the constructor got only the value of that moment.
    drive.LiveDevice = &setup.job->Device;
    drive.Display = SlotDisplay(setup.board, setup.job->SlotIndex);
    drive.ListGroup = setup.listGroup;
    drive.ListRow = setup.listRow;
    drive.Flash.SectorsPerPage = static_cast<uint32_t>(setup.sectorsPerPage);
    drive.Flash.BlockKB = static_cast<uint32_t>(setup.blockKB);
    drive.Flash.NewIdFlash = static_cast<uint32_t>(setup.newIdFlash);
    if (withMpDigits)
        for (std::size_t i = 0; i < setup.mpDigits.size(); ++i)
            drive.MPDigits[i] = setup.mpDigits[i];
}

} // namespace

DriveFormatter::DriveFormatter(const StationValues& values, const StationFlags& flags,
                               std::shared_ptr<const ControllerData> controller, const OperatorTexts* texts,
                               std::filesystem::path stationFile)
    : values_(values), flags_(flags), controller_(std::move(controller)), texts_(texts),
      stationFile_(std::move(stationFile))
{
}

void DriveFormatter::SetCardSource(std::shared_ptr<SerialNumberSource> serials, std::string versionText)
{
    serials_ = std::move(serials);
    versionText_ = std::move(versionText);
}

void DriveFormatter::SetSortingStatistics(std::shared_ptr<SharedSortingStatistics> statistics)
{
    statistics_ = std::move(statistics);
}

FormatOutcome DriveFormatter::Format(const DriveSetup& setup)
{
    // Declared before the drive, which keeps a pointer to it, so that it is destroyed after the
    // drive.
    SlotLogSink log(setup.log);
    DriveContext context = MakeDriveContext(values_, &flags_, controller_);
    context.Statistics = statistics_;
    CR743Byte drive(setup.job->Device.load(), context);
    HandOver(drive, setup, log, true);
    // Replaces the whole settings object, so the card fields have to be filled in after it.
    drive.Settings = MakeFormatSettings(values_.settings, texts_, stationFile_);
    drive.Settings.Card.Serials = serials_;
    drive.Settings.Card.VersionText = versionText_;
    drive.Settings.Card.Slot = setup.job->SlotIndex;
    drive.Settings.Card.SerialGiven = setup.serialGiven;
    FormatOutcome outcome;
    // The results are copied out whether or not the format succeeded, because the drive ends with
    // this call.
    outcome.ok = drive.Format() != 0;
    outcome.errorCode = drive.ErrorCode;
    outcome.sortingTestsRun = static_cast<int32_t>(drive.State.Sorting.SortingTestsRun);
    outcome.binNumber = drive.BinNumber;
    outcome.forceCEEnabled = drive.ForceCEEnabled;
    outcome.flashId = drive.Flash.FlashId;
    outcome.chipEnables = drive.Flash.CECount;
    outcome.goodBlocks = drive.Flash.GoodBlocks;
    outcome.pageMode = drive.State.Sorting.HalfPageMode;
    outcome.serialNumber = drive.SerialNumber;
    return outcome;
}

EraseOutcome DriveFormatter::EraseAll(const DriveSetup& setup)
{
    SlotLogSink log(setup.log);
    CErase drive(setup.job->Device.load(), MakeDriveContext(values_, &flags_, controller_));
    // With false the setup's MP digits are not copied; only the format takes them.
    HandOver(drive, setup, log, false);
    EraseOutcome outcome;
    outcome.done = drive.EraseAll() != 0;
    outcome.errorCode = drive.ErrorCode;
    return outcome;
}

} // namespace velmira
