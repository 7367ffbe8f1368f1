#include <sqlite3.h>

#include "records/sql_connection.h"

namespace velmira::records {

namespace {

// SQLite numbers its parameters ?1, ?2, ...; the statements are written with $1, $2, ...
std::string SqliteParameters(std::string_view sql)
{
    // Each $ is swapped wherever it stands, quoted text included, so statements must keep $ for
    // parameters: "id = $1" becomes "id = ?1".
    std::string out(sql);
    for (char& c : out)
        if (c == '$')
            c = '?';
    return out;
}

class SqliteConnection final : public SqlConnection {
public:
    SqliteConnection(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}
    ~SqliteConnection() override { sqlite3_close_v2(db_); }

    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
    std::string Describe() const override { return "SQLite " + file_.string(); }

    bool Run(std::string_view sql, std::span<const FieldValue> params, std::vector<SqlRow>* rows,
             std::string* error) override
    {
        const std::string text = SqliteParameters(sql);
        sqlite3_stmt* stmt = nullptr;
        // With no tail pointer, only the first statement in the text is compiled and run; several
        // go through RunScript.
        if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK)
            return Failed(error);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call.
            const int rc = std::holds_alternative<int64_t>(params[i])
                               ? sqlite3_bind_int64(stmt, at, std::get<int64_t>(params[i]))
                               : sqlite3_bind_text(stmt, at, std::get<std::string>(params[i]).c_str(),
                                                   static_cast<int>(std::get<std::string>(params[i]).size()),
                                                   SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(stmt);
                return Failed(error);
            }
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // Stepping goes on without rows, so the statement still runs to its end.
            if (!rows)
                continue;
            SqlRow row;
            const int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c) {
                // NULL is stored as integer 0, so callers cannot tell the two apart; floats and
                // blobs take the text branch.
                if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER || sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
                } else {
                    // The text is fetched first because that may convert the value;
                    // sqlite3_column_bytes then gives the length of the converted text.
                    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        // Rows read before a failing step stay in *rows, so check the result before using them.
        return rc == SQLITE_DONE || Failed(error);
    }

    bool RunScript(std::string_view sql, std::string* error) override
    {
        const std::string text(sql);
        char* message = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        if (error)
            *error = "SQLite " + file_.string() + ": " + (message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return false;
    }

private:
    bool Failed(std::string* error) const
    {
        if (error)
            *error = "SQLite " + file_.string() + ": " + sqlite3_errmsg(db_);
        return false;
    }

    sqlite3* db_;
    std::filesystem::path file_;
};

} // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::filesystem::path& file, std::string* error, int busyMs)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = "SQLite " + file.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite can hand back a handle even when opening fails, so it is closed once its message
        // has been read; null is accepted.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyMs);
    auto connection = std::make_unique<SqliteConnection>(db, file);
    // WAL: readers (velmira-cli records) never wait for the station's writer. FULL: a
    // commit is on the disk when it returns, as the queue file of its record is removed
    // right after it.
    if (!connection->RunScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", error))
        return nullptr;
    return connection;
}

} // namespace velmira::records
