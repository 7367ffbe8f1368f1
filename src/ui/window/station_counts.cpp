/*
 * Puts the counts text together from two queries of the station's records, with `now` choosing the
 * day.
 */
#include "ui/window/station_counts.h"

#include "app/station_assembly.h"
#include "platform/log_format.h"
#include "records/record_keeper.h"

namespace velmira::ui {

std::string StationCountsText(StationAssembly& station, std::time_t now)
{
    const records::DayCounts today = station.Records().Today(now);
    std::string text = StrPrintf("Today: %d passed, %d failed", today.passed, today.failed);
    // At zero no newline is added, so the text stays one line.
    if (const int behind = station.Records().Behind(); behind > 0)
        text += "\n" + records::RecordsBehindText(behind);
    return text;
}

} // namespace velmira::ui
