// Port Alignment: the operator removes every disk, the learned ports are forgotten,
// and the disks plugged in one at a time afterwards take the slots in plug order.

#include <QCoreApplication>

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

    CleanupSink sink;
    sink.showLine = [this](const std::string& line) { ShowCleanupLine(line); };
    sink.dispatch = [] { QCoreApplication::processEvents(); };
    discovery_.RemoveStaleDevices(sink);
    discovery_.RemoveStaleInterfaces(sink);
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

namespace velmira {

void StationModel::ShowCleanupLine(const std::string& text)
{
    SlotBoard& board = station_.Board();
    board.SetStatusText(cleanupLine_, text);
    board.SetStatusColours(cleanupLine_, slotcolours::kCleanupBlue, colours::kWindow);
    board.SetProgressBar(cleanupLine_, false, board.Snapshot(cleanupLine_).barColour);
    cleanupLine_ = (cleanupLine_ + 1) % kSlotCount;
    Changed();
}

} // namespace velmira
