#include "records/records_csv.h"

#include <ctime>

#include "records/record_fields.h"

namespace velmira::records {

namespace {

bool IsTime(std::string_view column) { return column == "start_time" || column == "end_time"; }

} // namespace

std::string LocalTimeText(std::time_t t)
{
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
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void WriteCsv(std::ostream& out, const std::vector<JobRecord>& records)
{
    const auto fields = RecordFields();
    std::string line;
    for (const RecordField& f : fields) {
        line += line.empty() ? "" : ",";
        line += std::string_view(f.name) == "passed" ? "verdict" : f.name;
    }
    out << line << "\r\n";
    for (const JobRecord& r : records) {
        line.clear();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldValue v = fields[i].get(r);
            std::string text;
            if (std::string_view(fields[i].name) == "passed")
                text = r.passed ? "PASS" : "FAIL";
            else if (IsTime(fields[i].name))
                text = LocalTimeText(static_cast<std::time_t>(std::get<int64_t>(v)));
            else
                text = fields[i].text ? std::get<std::string>(v) : std::to_string(std::get<int64_t>(v));
            line += (i ? "," : "") + CsvField(text);
        }
        out << line << "\r\n";
    }
}

} // namespace velmira::records
