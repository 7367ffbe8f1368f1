#pragma once
// The records database, SQLite or PostgreSQL, through one API. Opening brings the schema
// to the newest version (record_schema.h); every statement is parameterised.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/job_record.h"
#include "records/sql_connection.h"

namespace velmira::records {

// Which records a query returns; empty fields match everything.
struct RecordFilter {
    std::optional<std::time_t> from;  // start_time >= from
    std::optional<std::time_t> to;    // start_time < to
    std::string station;
    std::string flash;                // the catalogue name or the flash ID
    std::string serial;
    std::optional<bool> passed;
    int limit = 0;                    // 0 = all
};

class RecordStore {
public:
    // Takes the connection and migrates its schema; null with the reason when that fails.
    static std::unique_ptr<RecordStore> Open(std::unique_ptr<SqlConnection> connection, std::string* error);

    std::string Describe() const { return db_->Describe(); }
    SqlDialect Dialect() const { return db_->Dialect(); }
    int SchemaVersion() const { return version_; }

    // Writes the records in one transaction: all of them or none. A record whose id is
    // there already is kept as it is and counts as written (a queued record sent twice is
    // stored once).
    bool Write(std::span<const JobRecord> records, std::string* error);
    bool Write(const JobRecord& record, std::string* error) { return Write(std::span(&record, 1), error); }
    // The records that match, oldest first (by start time, then id).
    std::optional<std::vector<JobRecord>> Query(const RecordFilter& filter, std::string* error);

    // The line's shared serial counter: returns the value to use and leaves the counter at
    // the value after it, in one statement under the row's lock. The value used is the
    // counter's, or `floor` when that is larger (a station whose CurrentSN was set ahead);
    // a line seen for the first time starts at `floor`.
    std::optional<uint32_t> TakeCounter(const std::string& line, uint32_t floor, std::string* error);
    // The counter's next value, or nothing when the line has none yet.
    std::optional<uint32_t> PeekCounter(const std::string& line, std::string* error);

private:
    explicit RecordStore(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}
    bool Migrate(std::string* error);

    std::unique_ptr<SqlConnection> db_;
    int version_ = 0;
};

} // namespace velmira::records
