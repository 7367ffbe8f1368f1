/*
 * Groups job records into yield rows and prints such rows as text. SummariseYield counts passes,
 * failures and bins in a map whose key order becomes the row order. YieldTable writes one line for
 * each row it is given and leaves their order alone.
 */
#include "records/yield_summary.h"

#include <tuple>

#include "records/record_keeper.h"

namespace velmira::records {

std::vector<YieldRow> SummariseYield(const std::vector<JobRecord>& records)
{
    std::map<std::tuple<std::string, std::string, std::string>, YieldRow> rows;
    for (const JobRecord& r : records) {
        // Records with the same name share a row even if their IDs differ.
        const std::string flash = !r.flashName.empty() ? r.flashName : r.flashId;
        YieldRow& row = rows[{LocalDay(r.start), flash, r.mode}];
        row.day = LocalDay(r.start);
        row.flash = flash;
        row.mode = r.mode;
        if (r.passed) {
            ++row.passed;
            ++row.bins[r.bin];
        } else {
            ++row.failed;
        }
    }
    std::vector<YieldRow> out;
    for (auto& [key, row] : rows)
        out.push_back(std::move(row));
    return out;
}

std::string YieldTable(const std::vector<YieldRow>& rows)
{
    std::string out;
    char text[64];
    for (const YieldRow& row : rows) {
        // 35 passed and 5 failed give 100.0 * 35 / 40, printed as "87.5 %".
        std::snprintf(text, sizeof text, "%.1f %%", row.YieldPercent());
        out += row.day + "  " + (row.flash.empty() ? "-" : row.flash) + "  " + row.mode + "  total " +
               std::to_string(row.Total()) + "  passed " + std::to_string(row.passed) + "  failed " +
               std::to_string(row.failed) + "  yield " + text + "  bins";
        for (const auto& [bin, count] : row.bins)
            out += " " + std::to_string(bin) + ":" + std::to_string(count);
        if (row.bins.empty())
            out += " -";
        out += "\n";
    }
    return out;
}

} // namespace velmira::records
