#pragma once
// Where a station keeps its records, from section RECORDS of the station file:
//   Database=<libpq connection string>  a PostgreSQL server for the line's stations
//                                        ("service=velmira-records"); empty or absent:
//                                        the SQLite file of the working folder
//   Station=<name>                       the station's name in its records (default: the
//                                        machine's host name)
//   Line=<name>                          the shared serial counter's name (default "line")
//   SqliteFile=<file>                    default Records.sqlite, relative to the working folder
// The connection string never holds a password: it is refused when it does. The password
// goes into libpq's password file (PGPASSFILE, ~/.pgpass) or with the rest of the
// connection settings into a service file (PGSERVICEFILE, ~/.pg_service.conf).

#include <filesystem>
#include <memory>
#include <string>

#include "format/serial_number_source.h"
#include "platform/ini_profile.h"
#include "records/record_keeper.h"

namespace velmira::records {

inline constexpr const char* kRecordsSection = "RECORDS";
inline constexpr const char* kDefaultSqliteFile = "Records.sqlite";

struct RecordsConfig {
    std::string database;  // empty = SQLite
    std::string station;
    std::string line = "line";
    std::filesystem::path sqliteFile;  // absolute
    bool Shared() const { return !database.empty(); }
};

RecordsConfig ReadRecordsConfig(const IniDocument& stationFile, const std::filesystem::path& workDir);

// Opens the configured database (and migrates it) on each call.
StoreOpener MakeStoreOpener(const RecordsConfig& config);

// The line's serial counter on the shared server; null without one.
std::shared_ptr<SharedSerialCounter> MakeSharedCounter(const RecordsConfig& config);

} // namespace velmira::records
