#pragma once
// Records as CSV for a spreadsheet (RFC 4180: a header line, CR LF line ends, a field
// holding a comma, a quote or a line end in double quotes with its quotes doubled).
// Times are local "YYYY-MM-DD HH:MM:SS"; the verdict is PASS or FAIL.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/job_record.h"

namespace velmira::records {

std::string CsvField(std::string_view text);
// All columns, or those named in `columns` (in that order); false with the unknown name.
bool WriteCsv(std::ostream& out, const std::vector<JobRecord>& records, const std::vector<std::string>& columns = {},
              std::string* error = nullptr);

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(std::time_t t);

} // namespace velmira::records
