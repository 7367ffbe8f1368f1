// The list clicks of the main window: the slot information and the slot's log, each
// shown by the view in the Test Result dialog.

#include "app/station_model.h"

namespace velmira {

std::optional<std::string> StationModel::ShowSlotInfo(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return std::nullopt;
    if (autoStart_) {
        buttons_.focus = Focus::AutoStart;
        Changed();
        return std::nullopt;
    }
    std::optional<std::string> text;
    const DeviceHandle device = station_.Job(slot).Device;
    // A slot whose job runs is left alone: the job's commands and the reader's would
    // meet on one disk.
    if (device != kNoDevice && !station_.JobRunning(slot) && setup_.readSlotInformation) {
        const uint8_t version = discovery_.SlotFirmwareVersion(slot);
        if (version >= 0xA0 && version <= 0xAF) {
            const WindowButtons before = buttons_;
            buttons_.start = buttons_.stop = buttons_.setup = false;
            Changed();
            // The disk as the system names it first ("C: = /dev/sdc (...)"), then its flash.
            const std::string disk = SlotDiskText(slot);
            text = (disk.empty() ? std::string() : "   Disk " + disk + "\r\n") + setup_.readSlotInformation(slot, device);
            buttons_ = before;
        }
    }
    buttons_.focus = station_.Flags().Busy() || discovery_.DeviceCount() == 0 ? Focus::Stop : Focus::Start;
    Changed();
    return text;
}

std::optional<std::string> StationModel::ShowSlotLog(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return std::nullopt;
    const SlotJob& job = station_.Job(slot);
    if (!job.Log || job.Log->Empty())
        return std::nullopt;
    return job.Log->Text();
}

} // namespace velmira
