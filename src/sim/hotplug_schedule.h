#pragma once
// Hot-plug by schedule: a few lines of text, one event each, in station milliseconds
// from the moment the schedule is applied:
//     unplug 3 at 5000
//     plug 3 at 9000        (the disk that sat in port 3 when the schedule was applied)
// Blank lines and lines starting with "#" are ignored; events may come in any order.

#include <string>
#include <string_view>

#include "sim/sim_bus.h"

namespace velmira::sim {

// Checks the whole schedule first; on any bad line nothing is scheduled and the reason
// names the line. A "plug" needs a disk in that port now.
bool ApplyHotPlugSchedule(SimBus& bus, std::string_view text, std::string* error);

} // namespace velmira::sim
