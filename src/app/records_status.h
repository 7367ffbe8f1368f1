#pragma once
// What the station window shows of the production records, without widgets: today's
// passes and failures of this station and whether records are behind (not yet in the
// database). The window reads it on its clock tick; the yield chart it opens is drawn by
// SaveStationChart (records/chart/yield_chart.h) from the same assembly's RecordsSetup().

#include <ctime>
#include <string>

#include "records/record_keeper.h"

namespace velmira {

struct RecordsStatus {
    int passedToday = 0;
    int failedToday = 0;
    int behind = 0;       // records not yet in the database
    std::string problem;  // why they are behind (empty while the database takes them)
};

RecordsStatus ReadRecordsStatus(const records::RecordKeeper& keeper, std::time_t now);

// "Today: 12 passed, 3 failed", then "  records behind: 4" while some are.
std::string RecordsStatusText(const RecordsStatus& status);

} // namespace velmira
