#pragma once
// Whether a finished job succeeded, judged from its record and its slot's lines, as the
// operator sees it on the window.

#include "results/slot_board.h"
#include "results/slot_job.h"

namespace velmira {

// A production job passed: result 0 on a pass colour, no failure image.
bool SlotPassed(const SlotJob& job, const SlotLines& lines);
// A clean is done when its job left no code and the erase-all its done line (a disk
// that left mid-way has an empty line).
bool SlotCleaned(const SlotJob& job, const SlotLines& lines);

} // namespace velmira
