/*
 * Writes job records as CSV text to a stream. WriteCsv first settles the list of fields, from the
 * requested names or the whole table, then uses that list for the header and each row, so the
 * columns line up. Each value becomes text first and then passes through CsvField, which alone
 * decides on quoting.
 */
#include "records/records_csv.h"

#include <algorithm>
#include <ctime>

#include "records/record_fields.h"

namespace velmira::records {

namespace {

bool IsTime(std::string_view column) { return column == "start_time" || column == "end_time"; }

} // namespace

std::string LocalTimeText(std::time_t t)
{
    // localtime_r fills a buffer of the caller's, so threads do not share one as with localtime.
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // Doubles a quote inside the text: a"b becomes "a""b" with the outer quotes.
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

bool WriteCsv(std::ostream& out, const std::vector<JobRecord>& records, const std::vector<std::string>& columns,
              std::string* error)
{
    // The header's name of a field: its column, but "verdict" for passed.
    const auto header = [](const RecordField& f) -> std::string {
        return std::string_view(f.name) == "passed" ? "verdict" : f.name;
    };
    std::vector<const RecordField*> fields;
    for (const RecordField& f : RecordFields())
        if (columns.empty())
            fields.push_back(&f);
    for (const std::string& name : columns) {
        const auto all = RecordFields();
        // Matches the header's name, so "verdict" is found while "passed" is an unknown column.
        const auto it = std::find_if(all.begin(), all.end(), [&](const RecordField& f) { return header(f) == name; });
        if (it == all.end()) {
            // Names are checked before the first output, so a wrong one leaves the stream
            // untouched.
            if (error)
                *error = "no column \"" + name + "\"";
            return false;
        }
        // A name given twice yields its column twice.
        fields.push_back(&*it);
    }
    std::string line;
    for (const RecordField* f : fields)
        line += (line.empty() ? "" : ",") + header(*f);
    out << line << "\r\n";
    for (const JobRecord& r : records) {
        line.clear();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const RecordField& f = *fields[i];
            const FieldValue v = f.get(r);
            std::string text;
            // The verdict and the times are handled before the general case, which would print
            // them as plain numbers.
            if (std::string_view(f.name) == "passed")
                text = r.passed ? "PASS" : "FAIL";
            else if (IsTime(f.name))
                text = LocalTimeText(static_cast<std::time_t>(std::get<int64_t>(v)));
            else
                text = f.text ? std::get<std::string>(v) : std::to_string(std::get<int64_t>(v));
            line += (i ? "," : "") + CsvField(text);
        }
        out << line << "\r\n";
    }
    return true;
}

} // namespace velmira::records
