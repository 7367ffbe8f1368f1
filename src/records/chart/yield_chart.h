#pragma once
// The yield chart of a set of records, drawn with Qt Charts off the screen: one stacked
// bar per stretch of time, slot, station or flash, the disks that passed by bin and those
// that failed by result code, and the yield in percent as a line over them.

#include <filesystem>
#include <string>
#include <vector>

#include "records/job_record.h"
#include "records/record_store.h"
#include "records/records_setup.h"

namespace velmira::records {

// What one bar stands for: a stretch of time (ten minutes, an hour or a day, by the span
// of the records), a slot, a station or a flash.
enum class ChartBars { Time, Slot, Station, Flash };

// Writes the chart to `out` as PNG (the only format of this build; the name must end in
// .png). Works with or without a Qt application object: without one, an off-screen one
// is made for the drawing. False with the reason when there is nothing to draw or the
// file cannot be written.
bool SaveYieldChart(const std::vector<JobRecord>& records, const std::filesystem::path& out, std::string* error,
                    ChartBars by = ChartBars::Time, int width = 1200, int height = 700);

// The chart of the records of the station's database that match `filter` (for the
// window: today's, RecordFilter::from = local midnight), written to `out`.
bool SaveStationChart(const RecordsConfig& config, const RecordFilter& filter, const std::filesystem::path& out,
                      std::string* error, ChartBars by = ChartBars::Time);

} // namespace velmira::records
