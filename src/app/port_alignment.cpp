// Port Alignment: the operator removes every disk, the learned ports are forgotten,
// and the disks plugged in one at a time afterwards take the slots in plug order.

#include "app/station_model.h"

namespace velmira {

void StationModel::AlignPorts()
{
    SlotBoard& board = station_.Board();
    buttons_.AlignmentBegins();
    Changed();
    if (setup_.prompts)
        setup_.prompts->ShowMessage(Text("BUTTON", "RE-PORT1", "Remove all USB and click OK"),
                                    OperatorPrompt::Icon::Information);

    const std::vector<std::string> lines = discovery_.RemoveStaleDevices();
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(kSlotCount); ++i)
        board.SetStatusText(static_cast<int>(i), lines[i]);
    Changed();
    if (setup_.prompts)
        setup_.prompts->ShowMessage(
            Text("BUTTON", "RE-PORT2", "Now, you have to is to plug-in the USB in sequence"),
            OperatorPrompt::Icon::Information);

    for (int s = 0; s < kSlotCount; ++s) {
        board.SetStatusText(s, "");
        board.SetStatusColours(s, colours::kBlack, colours::kWindow);
        board.SetProgressBar(s, false, board.Snapshot(s).barColour);
    }
    discovery_.ResetPorts();
    buttons_.AlignmentEnds(discovery_.DeviceCount());
    Changed();
}

} // namespace velmira
