#pragma once
// The yield chart of a set of records, drawn with Qt Charts off the screen: one stacked
// bar per hour (records of one day) or per day, the disks that passed by bin and those
// that failed by result code, and the yield in percent as a line over them.

#include <filesystem>
#include <string>
#include <vector>

#include "records/job_record.h"

namespace velmira::records {

// Writes the chart to `out` as PNG (the only format of this build; the name must end in
// .png). Works with or without a Qt application object: without one, an off-screen one
// is made for the drawing. False with the reason when there is nothing to draw or the
// file cannot be written.
bool SaveYieldChart(const std::vector<JobRecord>& records, const std::filesystem::path& out, std::string* error,
                    int width = 1200, int height = 700);

} // namespace velmira::records
