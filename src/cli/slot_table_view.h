#pragma once
// The terminal view of the sixteen slots. On a terminal it redraws one table in
// place; otherwise it prints a line whenever a slot's status text changes.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "results/slot_board.h"

namespace velmira::cli {

class SlotTableView {
public:
    SlotTableView(const SlotBoard& board, int slots, std::FILE* out, bool terminal);
    // Draws what changed since the last call.
    void Refresh();
    // One line per slot with its final status text.
    void PrintVerdicts();

    // "Slot  3 | D: | Samsung ... | 45 % - Erase" (padded, no colours).
    static std::string SlotLine(int slot, const SlotLines& lines);

private:
    void Redraw();
    const SlotBoard& board_;
    int slots_;
    std::FILE* out_;
    bool terminal_;
    bool drawn_ = false;
    std::array<uint64_t, kSlotCount> seen_{};
    std::array<std::string, kSlotCount> lastText_{};
};

} // namespace velmira::cli
