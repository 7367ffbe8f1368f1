/*
 * Copies today's counts and the backlog from the record keeper into a plain struct, and separately
 * turns such a struct into one display line.
 */
#include "app/records_status.h"

namespace velmira {

RecordsStatus ReadRecordsStatus(const records::RecordKeeper& keeper, std::time_t now)
{
    RecordsStatus status;
    const records::DayCounts today = keeper.Today(now);
    status.passedToday = today.passed;
    status.failedToday = today.failed;
    status.behind = keeper.Behind();
    // With no backlog the keeper's problem text is not read, so problem stays empty.
    if (status.behind > 0)
        status.problem = keeper.Problem();
    return status;
}

std::string RecordsStatusText(const RecordsStatus& status)
{
    std::string text = "Today: " + std::to_string(status.passedToday) + " passed, " +
                       std::to_string(status.failedToday) + " failed";
    if (status.behind > 0)
        text += "  " + records::RecordsBehindText(status.behind);
    return text;
}

} // namespace velmira
