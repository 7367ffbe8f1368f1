/*
 * Carries a job's outcome to the operator, the job and the disk. SetJobResult turns a failure code
 * into text, paints the slot through ShowSlotFailure, stores the code and signals the device.
 * FinishJob clears the running flag and sends the notice.
 */
#include "results/results.h"

#include "device/scsi_commands.h"
#include "platform/log_format.h"

namespace velmira {

void SlotResults::LogAppend(SlotJob& job, const std::string& text)
{
    if (job.Log)
        job.Log->Append(text);
}

void SlotResults::LogPrintf(SlotJob& job, const char* format, long a, long b, long c, long d, long e)
{
    LogAppend(job, FormatLogLine(kJobLogMaxChars, format, a, b, c, d, e));
}

void SlotResults::SetSlotProgress(int slot, int percent, const std::string& text)
{
    board_.SetProgress(slot, percent, text);
}

void SlotResults::ShowSlotFailure(int slot, const std::string& text)
{
    board_.SetSummaryImage(slot, kImageFailed);
    board_.SetSummaryColours(slot, colours::kWhite, colours::kFailRed);
    board_.SetStatusColours(slot, colours::kWhite, colours::kFailRed);
    // SetProgressBar sets visibility and colour together, so the current colour is read back to
    // hide the bar without changing it.
    const SlotLines lines = board_.Snapshot(slot);
    board_.SetProgressBar(slot, false, lines.barColour);
    board_.SetStatusText(slot, text);
}

void SlotResults::SetJobResult(SlotJob& job, bool failed, uint8_t code)
{
    const int slot = job.SlotIndex;
    if (failed) {
        const std::string& text = texts_.ForCode(code);
        if (code == kResultSecureFailed || code == kResultCopyTestFailed) {
            const DeviceHandle device = job.Device.load();
            // Dividing by 2048 turns 512-byte sectors into MB, so 4096 shows as 2.00; without a
            // device the size is 0.00.
            const double mb = device == kNoDevice ? 0.0 : ReadCapacity(device) / 2048.0;
            ShowSlotFailure(slot, StrPrintf("Disk=%.2f MB, Err: %s", mb, text.c_str()));
        } else {
            ShowSlotFailure(slot, StrPrintf("Err: %s", text.c_str()));
        }
    }
    job.ResultCode = code;
    const DeviceHandle device = job.Device.load();
    if (device != kNoDevice) {
        SetResultIndicator(device, !failed);
        // The slot number sits below a verdict bit: slot 3 reports 0x83 on failure and 0x43 on a
        // pass.
        ReportSlotStatus(device, static_cast<uint8_t>(slot + (failed ? 0x80 : 0x40)));
    }
}

void SlotResults::FinishJob(int slot)
{
    // Cleared before the notice, so the window thread's handler runs after the flag has dropped.
    flags_.ClearRunning(slot);
    if (notifier_)
        notifier_->NotifyJobFinished(slot);
}

} // namespace velmira
