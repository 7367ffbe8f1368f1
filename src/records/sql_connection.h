#pragma once
// One connection to the records database, SQLite or PostgreSQL, behind one small
// interface: statements with numbered parameters ($1, $2, ...), never text pasted into
// SQL. A connection belongs to one thread at a time.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_fields.h"

namespace velmira::records {

using SqlRow = std::vector<FieldValue>;  // integer columns as int64_t, the others as text

enum class SqlDialect { Sqlite, Postgres };

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual SqlDialect Dialect() const = 0;
    // Where it is connected, for messages: never a password.
    virtual std::string Describe() const = 0;
    // One statement with parameters $1..$n; a query's rows go to `rows` when given.
    virtual bool Run(std::string_view sql, std::span<const FieldValue> params, std::vector<SqlRow>* rows,
                     std::string* error) = 0;
    // Statements without parameters, separated by ';' (the schema's migrations).
    virtual bool RunScript(std::string_view sql, std::string* error) = 0;
};

// The SQLite file (created when missing), in WAL mode, waiting up to `busyMs` for a lock.
std::unique_ptr<SqlConnection> OpenSqlite(const std::filesystem::path& file, std::string* error, int busyMs = 5000);

// A PostgreSQL server by libpq connection string ("service=velmira", "host=... dbname=...").
// A string that holds a password is refused: the password belongs in the password file
// (PGPASSFILE, ~/.pgpass) or the service file, never in the station file or a log.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& conninfo, std::string* error);
// Whether the connection string names a password (checked without connecting).
bool ConninfoHasPassword(const std::string& conninfo);

} // namespace velmira::records
