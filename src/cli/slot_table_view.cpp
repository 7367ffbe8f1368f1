#include "cli/slot_table_view.h"

#include "platform/log_format.h"

namespace velmira::cli {

namespace {

// The ANSI background nearest to a slot colour; empty for the window colour.
const char* AnsiBackground(Rgb c)
{
    if (c == colours::kWindow)
        return "";
    if (c == colours::kFailRed || c == colours::kDarkRed)
        return "\x1b[41;97m";
    if (c == colours::kPassGreen)
        return "\x1b[42;30m";
    if (c == colours::kPassLightBlue)
        return "\x1b[46;30m";
    if (c == colours::kBlack)
        return "\x1b[40;97m";
    if (c.r > c.g && c.b > c.g)
        return "\x1b[45;97m";  // purple: waiting for the driver
    if (c.g > c.r && c.g > c.b)
        return "\x1b[32m";
    return "";
}

std::string Fit(const std::string& text, std::size_t width)
{
    if (text.size() >= width)
        return text.substr(0, width);
    return text + std::string(width - text.size(), ' ');
}

} // namespace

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
        bool changed = !drawn_;
        for (int s = 0; s < slots_ && !changed; ++s)
            changed = board_.Version(s) != seen_[s];
        if (changed)
            Redraw();
        return;
    }
    for (int s = 0; s < slots_; ++s) {
        const SlotLines lines = board_.Snapshot(s);
        if (lines.statusText != lastText_[s] && !lines.statusText.empty()) {
            std::fprintf(out_, "%s\n", SlotLine(s, lines).c_str());
            lastText_[s] = lines.statusText;
        }
    }
    std::fflush(out_);
}

void SlotTableView::Redraw()
{
    if (drawn_)
        std::fprintf(out_, "\x1b[%dA", slots_);
    for (int s = 0; s < slots_; ++s) {
        const SlotLines lines = board_.Snapshot(s);
        seen_[s] = lines.version;
        const char* colour = AnsiBackground(lines.statusBackground);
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
