#pragma once
// The fields of a JobRecord as one table: the database's columns, the queue file's keys
// and the CSV export all walk it, so a field is added in one place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/job_record.h"

namespace velmira::records {

using FieldValue = std::variant<int64_t, std::string>;

struct RecordField {
    const char* name;  // column name, queue key and CSV header
    bool text;         // a text column (else a 64-bit integer)
    FieldValue (*get)(const JobRecord&);
    void (*set)(JobRecord&, const FieldValue&);
};

// In column order; the first is the record id.
std::span<const RecordField> RecordFields();

// A record as the queue keeps it on disk: one "name=value" line per field, values with
// '%', CR and LF written as %25, %0D and %0A.
std::string EncodeRecord(const JobRecord& record);
// The record back; nothing, with the reason, when a field is missing or not a number.
std::optional<JobRecord> DecodeRecord(std::string_view text, std::string* error = nullptr);
// Several records, each followed by an empty line, and back (all of them or nothing).
std::string EncodeRecords(std::span<const JobRecord> records);
std::optional<std::vector<JobRecord>> DecodeRecords(std::string_view text, std::string* error = nullptr);

} // namespace velmira::records
