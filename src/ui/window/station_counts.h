#pragma once
// The counts line of the main window: today's passes and failures of this station's
// jobs from its records, and how many records still wait for the database.

#include <ctime>
#include <string>

namespace velmira {
class StationAssembly;
}

namespace velmira::ui {

// "Today: 14 passed, 2 failed", with "records behind: N" on a second line while any wait.
std::string StationCountsText(StationAssembly& station, std::time_t now);

} // namespace velmira::ui
