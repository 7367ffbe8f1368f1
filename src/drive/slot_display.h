#pragma once
// The slot's status line as the drive object writes it while it formats or erases:
// progress texts, the bar's colour and percent, the text colours. Without a board
// nothing is shown (slot information, tests).

#include <string>

#include "results/colours.h"
#include "results/slot_board.h"

namespace velmira {

class SlotDisplay {
public:
    SlotDisplay() = default;
    SlotDisplay(SlotBoard* board, int slot) : board_(board), slot_(slot) {}

    // "%d %% - %s" and the bar's percent.
    void SetSlotProgress(int percent, const std::string& text) const
    {
        if (board_)
            board_->SetProgress(slot_, percent, text);
    }
    void SetStatusText(const std::string& text) const
    {
        if (board_)
            board_->SetStatusText(slot_, text);
    }
    void SetProgressPercent(int percent) const
    {
        if (board_)
            board_->SetProgressPercent(slot_, percent);
    }
    // Shows the bar in this colour.
    void SetBarColour(Rgb colour) const
    {
        if (board_)
            board_->SetProgressBar(slot_, true, colour);
    }
    // The text colour of the status line and the summary line.
    void SetTextColour(Rgb colour) const
    {
        if (board_) {
            board_->SetStatusColours(slot_, colour, colours::kWindow);
            board_->SetSummaryColours(slot_, colour, colours::kWindow);
        }
    }
    // A step that ends the operation: the status line white on red with its reason.
    void ShowFailure(const std::string& text) const
    {
        if (board_) {
            board_->SetStatusColours(slot_, colours::kWhite, colours::kFailRed);
            board_->SetStatusText(slot_, text);
        }
    }
    // Both lines back to black on the window colour.
    void ResetColours() const { SetTextColour(colours::kBlack); }

    int Slot() const { return slot_; }

private:
    SlotBoard* board_ = nullptr;
    int slot_ = 0;
};

} // namespace velmira
