/*
 * Maps a JobRecord to and from named values through the kFields table and builds a line-based text
 * form on it. EncodeRecord writes the fields in table order and DecodeRecord finds them by name;
 * EncodeRecords and DecodeRecords do the same for a series of records. Escape keeps line ends out
 * of the values, which is what lets a line end close a field and an empty line close a record.
 */
#include "records/record_fields.h"

#include <array>
#include <charconv>
#include <map>

namespace velmira::records {

namespace {

// A value of the other type gives 0, or an empty string in Text, where a bare std::get would
// throw.
int64_t Int(const FieldValue& v) { return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : 0; }
std::string Text(const FieldValue& v) { return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : ""; }

// The lambdas capture nothing, so they convert to the plain function pointers of RecordField.
#define VELMIRA_TEXT_FIELD(column, member)                                                \
    RecordField{column, true, [](const JobRecord& r) -> FieldValue { return r.member; }, \
                [](JobRecord& r, const FieldValue& v) { r.member = Text(v); }}
// Integers travel as int64_t and are cast back to the member's type: `passed` is stored as 0 or 1,
// and any other non-zero number reads back as true.
#define VELMIRA_INT_FIELD(column, member, type)                                                                   \
    RecordField{column, false, [](const JobRecord& r) -> FieldValue { return static_cast<int64_t>(r.member); }, \
                [](JobRecord& r, const FieldValue& v) { r.member = static_cast<type>(Int(v)); }}

// The size has to change with the entries: too small does not compile, too large leaves entries
// with null names and functions at the end. The elapsed_s entry is derived from start and end, so
// its setter does nothing.
const std::array<RecordField, 22> kFields = {
    VELMIRA_TEXT_FIELD("record_id", id),
    VELMIRA_TEXT_FIELD("station", station),
    VELMIRA_INT_FIELD("slot", slot, int),
    VELMIRA_TEXT_FIELD("location", location),
    VELMIRA_INT_FIELD("start_time", start, std::time_t),
    VELMIRA_INT_FIELD("end_time", end, std::time_t),
    RecordField{"job_kind", true, [](const JobRecord& r) -> FieldValue { return std::string(JobKindText(r.kind)); },
                [](JobRecord& r, const FieldValue& v) { r.kind = JobKindOf(Text(v)); }},
    VELMIRA_TEXT_FIELD("mode", mode),
    VELMIRA_TEXT_FIELD("method", method),
    VELMIRA_TEXT_FIELD("flash_id", flashId),
    VELMIRA_TEXT_FIELD("flash_name", flashName),
    VELMIRA_INT_FIELD("chip_enables", chipEnables, int),
    VELMIRA_INT_FIELD("good_blocks", goodBlocks, int64_t),
    VELMIRA_INT_FIELD("page_mode", pageMode, int),
    VELMIRA_INT_FIELD("bin", bin, int),
    VELMIRA_INT_FIELD("capacity", capacity, int64_t),
    VELMIRA_TEXT_FIELD("serial", serial),
    VELMIRA_INT_FIELD("passed", passed, bool),
    VELMIRA_INT_FIELD("result_code", resultCode, int),
    VELMIRA_TEXT_FIELD("operator_text", operatorText),
    RecordField{"elapsed_s", false,
                [](const JobRecord& r) -> FieldValue { return static_cast<int64_t>(r.ElapsedSeconds()); },
                [](JobRecord&, const FieldValue&) {}},
    VELMIRA_TEXT_FIELD("report_file", reportFile),
};

#undef VELMIRA_TEXT_FIELD
#undef VELMIRA_INT_FIELD

// The percent sign is escaped too, so a value that already holds "%0A" is written as "%250A" and
// comes back unchanged.
std::string Escape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both characters after the percent sign have to be there. Other sequences, such as "%41",
        // stay as they stand.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            if (code == "25" || code == "0D" || code == "0A") {
                out += code == "25" ? '%' : code == "0D" ? '\r' : '\n';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::span<const RecordField> RecordFields() { return kFields; }

std::string EncodeRecord(const JobRecord& record)
{
    std::string out;
    for (const RecordField& field : kFields) {
        const FieldValue value = field.get(record);
        out += field.name;
        out += '=';
        // The flag `text` has to agree with the type `get` returns, or std::get throws.
        out += field.text ? Escape(std::get<std::string>(value)) : std::to_string(std::get<int64_t>(value));
        out += '\n';
    }
    return out;
}

std::optional<JobRecord> DecodeRecord(std::string_view text, std::string* error)
{
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Splits at the first '=', so a value may hold more of them. Lines without one are
        // skipped, and of a repeated name the first value stays.
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos)
            values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    JobRecord record;
    // Walks the table, not the lines: their order does not matter and unknown names are ignored.
    // Text written before a field joined the table is refused for lacking it.
    for (const RecordField& field : kFields) {
        const auto it = values.find(field.name);
        if (it == values.end()) {
            if (error)
                *error = std::string("the record has no ") + field.name;
            return std::nullopt;
        }
        if (field.text) {
            field.set(record, Unescape(it->second));
            continue;
        }
        int64_t number = 0;
        const std::string& digits = it->second;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole value has to be a number: "12x" stops before its end, while an empty or too
        // large one sets `ec`.
        if (ec != std::errc{} || ptr != digits.data() + digits.size()) {
            if (error)
                *error = std::string("the record's ") + field.name + " is not a number: " + digits;
            return std::nullopt;
        }
        field.set(record, number);
    }
    if (record.id.empty()) {
        if (error)
            *error = "the record has no id";
        return std::nullopt;
    }
    return record;
}

std::string EncodeRecords(std::span<const JobRecord> records)
{
    std::string out;
    // The record ends with a line end already, so one more makes the empty line.
    for (const JobRecord& r : records)
        out += EncodeRecord(r) + "\n";
    return out;
}

std::optional<std::vector<JobRecord>> DecodeRecords(std::string_view text, std::string* error)
{
    std::vector<JobRecord> records;
    while (!text.empty()) {
        const std::size_t end = text.find("\n\n");
        // Keeps the first of the two line ends with the record. In "a=1\n\nb=2" the break is at 3,
        // so this takes "a=1\n" and the next record starts at 5.
        const std::string_view one = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        std::optional<JobRecord> r = DecodeRecord(one, error);
        if (!r)
            return std::nullopt;
        records.push_back(std::move(*r));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    }
    if (records.empty()) {
        if (error)
            *error = "no record";
        return std::nullopt;
    }
    return records;
}

} // namespace velmira::records
