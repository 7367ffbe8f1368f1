/*
 * Shows the slot board as text, either as a coloured table redrawn in place or as a plain log of
 * status changes. Both forms and the closing verdicts take a snapshot per slot and format it with
 * SlotLine. The table compares board versions to decide whether to redraw, while the log compares
 * status texts.
 */
#include "cli/slot_table_view.h"

#include "platform/log_format.h"

namespace velmira::cli {

namespace {

// The ANSI colours nearest to a status line's: its background when it has one of its
// own (verdicts, Clean), else its text colour (the purple wait, the green size, the
// grey of a removed disk); nothing for black on the window colour.
const char* AnsiStyle(const SlotLines& lines)
{
    const Rgb back = lines.statusBackground;
    if (back == colours::kFailRed || back == colours::kDarkRed)
        return "\x1b[41;97m";
    if (back == colours::kPassGreen)
        return "\x1b[42;30m";
    if (back == colours::kPassLightBlue)
        return "\x1b[46;30m";
    if (back == colours::kBlack)
        return "\x1b[40;97m";
    const Rgb text = lines.statusTextColour;
    if (text == colours::kBlack)
        return "";
    // Black has already returned, so equal components mean grey here.
    if (text.r == text.g && text.g == text.b)
        return "\x1b[90m";  // grey
    // Has to precede the red test: a purple such as (160, 0, 128) has red as its largest part and
    // would match there too.
    if (text.b > text.g && text.r > text.g)
        return "\x1b[35m";  // purple
    if (text.g > text.r && text.g > text.b)
        return "\x1b[32m";  // green
    if (text.r > text.g && text.r > text.b)
        return "\x1b[31m";  // red
    return "";
}

std::string Fit(const std::string& text, std::size_t width)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

} // namespace

// The count is capped because seen_ and lastText_ hold kSlotCount entries and are indexed by slot.
SlotTableView::SlotTableView(const SlotBoard& board, int slots, std::FILE* out, bool terminal)
    : board_(board), slots_(slots < kSlotCount ? slots : kSlotCount), out_(out), terminal_(terminal)
{
}

std::string SlotTableView::SlotLine(int slot, const SlotLines& lines)
{
    return StrPrintf("Slot %2d |%s| %s | %s", slot + 1, Fit(lines.summaryText[0], 4).c_str(),
                     Fit(lines.summaryText[1], 24).c_str(), lines.statusText.c_str());
}

void SlotTableView::Refresh()
{
    if (terminal_) {
        // The first call draws even if no version has moved.
        bool changed = !drawn_;
        for (int s = 0; s < slots_ && !changed; ++s)
            changed = board_.Version(s) != seen_[s];
        if (changed)
            Redraw();
        return;
    }
    for (int s = 0; s < slots_; ++s) {
        const SlotLines lines = board_.Snapshot(s);
        // An empty text is neither printed nor remembered, so "A", empty, "A" prints one line.
        if (lines.statusText != lastText_[s] && !lines.statusText.empty()) {
            std::fprintf(out_, "%s\n", SlotLine(s, lines).c_str());
            lastText_[s] = lines.statusText;
        }
    }
    std::fflush(out_);
}

void SlotTableView::Redraw()
{
    // Moves up over the previous table, which works only while the cursor still stands just below
    // it.
    if (drawn_)
        std::fprintf(out_, "\x1b[%dA", slots_);
    for (int s = 0; s < slots_; ++s) {
        const SlotLines lines = board_.Snapshot(s);
        // Taken from the drawn snapshot, so a later change still differs at the next Refresh.
        seen_[s] = lines.version;
        const char* colour = AnsiStyle(lines);
        std::fprintf(out_, "\r\x1b[2K%s%s%s\n", colour, SlotLine(s, lines).c_str(), *colour ? "\x1b[0m" : "");
    }
    drawn_ = true;
    std::fflush(out_);
}

void SlotTableView::PrintVerdicts()
{
    if (terminal_)
        Redraw();
    std::fprintf(out_, "\nVerdicts:\n");
    for (int s = 0; s < slots_; ++s)
        std::fprintf(out_, "%s\n", SlotLine(s, board_.Snapshot(s)).c_str());
    std::fflush(out_);
}

} // namespace velmira::cli
