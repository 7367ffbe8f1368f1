/*
 * Holds the schema's SQL as a constant table, which the store walks from first to last, skipping
 * versions the database already has. Entries must therefore stay in ascending order. The primary
 * keys on record_id and line are also what the store's ON CONFLICT clauses need to work.
 */
#include "records/record_schema.h"

#include <array>

namespace velmira::records {

namespace {

// Types both dialects read the same way: TEXT, BIGINT (SQLite: an integer column).
constexpr std::array<Migration, 2> kMigrations = {{
    {1, R"sql(
CREATE TABLE job_records (
  record_id TEXT PRIMARY KEY,
  station TEXT NOT NULL,
  slot BIGINT NOT NULL,
  location TEXT NOT NULL,
  start_time BIGINT NOT NULL,
  end_time BIGINT NOT NULL,
  job_kind TEXT NOT NULL,
  mode TEXT NOT NULL,
  method TEXT NOT NULL,
  flash_id TEXT NOT NULL,
  flash_name TEXT NOT NULL,
  chip_enables BIGINT NOT NULL,
  good_blocks BIGINT NOT NULL,
  page_mode BIGINT NOT NULL,
  bin BIGINT NOT NULL,
  capacity BIGINT NOT NULL,
  serial TEXT NOT NULL,
  passed BIGINT NOT NULL,
  result_code BIGINT NOT NULL,
  operator_text TEXT NOT NULL,
  elapsed_s BIGINT NOT NULL,
  report_file TEXT NOT NULL
);
CREATE INDEX job_records_start ON job_records (start_time);
CREATE INDEX job_records_serial ON job_records (serial);
CREATE INDEX job_records_station ON job_records (station, start_time)
)sql"},
    {2, R"sql(
CREATE TABLE serial_counters (
  line TEXT PRIMARY KEY,
  next_value BIGINT NOT NULL
)
)sql"},
}};

} // namespace

// The span points at static data, so it stays valid for the whole run.
std::span<const Migration> Migrations() { return kMigrations; }
// Takes the last entry for the newest, which holds only while the table ascends.
int LatestSchemaVersion() { return kMigrations.back().version; }

} // namespace velmira::records
