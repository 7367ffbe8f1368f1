#pragma once
// The yield of the records by local day, flash and mode, with the bins of the disks that
// passed: what the summary prints and the chart draws.

#include <map>
#include <string>
#include <vector>

#include "records/job_record.h"

namespace velmira::records {

struct YieldRow {
    std::string day;    // local date of the job's start, "YYYY-MM-DD"
    std::string flash;  // catalogue name (the flash ID when it has none)
    std::string mode;
    int passed = 0;
    int failed = 0;
    std::map<int, int> bins;  // bin -> disks that passed with it
    int Total() const { return passed + failed; }
    double YieldPercent() const { return Total() ? 100.0 * passed / Total() : 0.0; }
};

// Rows in order of day, flash and mode.
std::vector<YieldRow> SummariseYield(const std::vector<JobRecord>& records);

// One line per row: "2026-12-18  <flash>  <mode>  total 40  passed 35  failed 5  yield 87.5 %  bins 1:20 2:15".
std::string YieldTable(const std::vector<YieldRow>& rows);

} // namespace velmira::records
