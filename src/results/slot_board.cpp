/*
 * Keeps the displayed lines of each slot for threads that write and read them at the same time.
 * Setters go through Change, which checks the slot, locks that slot's mutex, edits the lines and
 * raises the version. Readers copy the lines with Snapshot, or use Version to see whether a new
 * copy is needed. Slots outside 0 to 15 are ignored on writing and give defaults or 0 on reading.
 */
#include "results/slot_board.h"

#include "platform/log_format.h"

namespace velmira {

namespace {
bool Valid(int slot) { return slot >= 0 && slot < kSlotCount; }
} // namespace

template <typename F>
void SlotBoard::Change(int slot, F&& f)
{
    if (!Valid(slot))
        return;
    std::lock_guard lock(mutex_[slot]);
    // f runs with the mutex held, so it must not call back into the board for this slot or it
    // would deadlock.
    f(lines_[slot]);
    // Raised even when the new value equals the old one, and under the same lock, so a snapshot's
    // version matches its contents.
    ++lines_[slot].version;
}

SlotLines SlotBoard::Snapshot(int slot) const
{
    if (!Valid(slot))
        return {};
    std::lock_guard lock(mutex_[slot]);
    return lines_[slot];
}

uint64_t SlotBoard::Version(int slot) const
{
    if (!Valid(slot))
        return 0;
    std::lock_guard lock(mutex_[slot]);
    return lines_[slot].version;
}

void SlotBoard::SetStatusText(int slot, const std::string& text)
{
    Change(slot, [&](SlotLines& l) { l.statusText = text; });
}

void SlotBoard::SetStatusColours(int slot, Rgb text, Rgb background)
{
    Change(slot, [&](SlotLines& l) {
        l.statusTextColour = text;
        l.statusBackground = background;
    });
}

void SlotBoard::SetProgressBar(int slot, bool visible, Rgb colour)
{
    Change(slot, [&](SlotLines& l) {
        l.barVisible = visible;
        l.barColour = colour;
    });
}

void SlotBoard::SetProgressPercent(int slot, int percent)
{
    Change(slot, [&](SlotLines& l) { l.barPercent = percent; });
}

void SlotBoard::SetProgress(int slot, int percent, const std::string& text)
{
    const std::string line = StrPrintf("%d %% - %s", percent, text.c_str());
    Change(slot, [&](SlotLines& l) {
        l.statusText = line;
        l.barPercent = percent;
    });
}

void SlotBoard::SetSummaryText(int slot, int column, const std::string& text)
{
    // Checked here because Change guards only the slot number, not the array index.
    if (column < 0 || column > 1)
        return;
    Change(slot, [&](SlotLines& l) { l.summaryText[column] = text; });
}

void SlotBoard::SetSummaryColours(int slot, Rgb text, Rgb background)
{
    Change(slot, [&](SlotLines& l) {
        l.summaryTextColour = text;
        l.summaryBackground = background;
    });
}

void SlotBoard::SetSummaryImage(int slot, int image)
{
    Change(slot, [&](SlotLines& l) { l.summaryImage = image; });
}

void SlotBoard::Clear(int slot)
{
    Change(slot, [](SlotLines& l) {
        // The version survives the reset and Change then adds one, so 41 becomes 42; restarting
        // from 0 could make a reader miss a change.
        const uint64_t v = l.version;
        l = SlotLines{};
        l.version = v;
    });
}

} // namespace velmira
