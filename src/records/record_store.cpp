/*
 * Turns job records and serial counters into SQL over one connection it owns. Open migrates the
 * schema before it hands out a store, so the other methods can count on the tables being there.
 * Writing and querying both take their columns from RecordFields, whose order ties each value to
 * its column. Failures come back as false or an empty optional, with the connection's reason in
 * `error`.
 */
#include "records/record_store.h"

#include <algorithm>

#include "format/serial_number.h"
#include "records/record_schema.h"

namespace velmira::records {

namespace {

// Held by a PostgreSQL migration, so stations that start together migrate one at a time.
constexpr int64_t kMigrationLock = 0x76656C6D;  // "velm"

// Used by both INSERT and SELECT, so the position of a field in RecordFields is its position in
// either statement.
std::string ColumnList()
{
    std::string list;
    for (const RecordField& f : RecordFields())
        list += (list.empty() ? "" : ", ") + std::string(f.name);
    return list;
}

std::string InsertStatement()
{
    std::string values;
    for (std::size_t i = 1; i <= RecordFields().size(); ++i)
        values += (i == 1 ? "$" : ", $") + std::to_string(i);
    // The conflict clause makes a repeated write harmless: a record whose id is already stored is
    // skipped without an error, so a batch can be sent again after a failure.
    return "INSERT INTO job_records (" + ColumnList() + ") VALUES (" + values + ") ON CONFLICT (record_id) DO NOTHING";
}

// The largest counter value; the next one is 0.
constexpr int64_t kCounterMax = [] {
    // Ten to the power of the digit count, less one: 3 digits would give 999.
    int64_t v = 1;
    for (int i = 0; i < kMaxCounterDigits; ++i)
        v *= 10;
    return v - 1;
}();

} // namespace

std::unique_ptr<RecordStore> RecordStore::Open(std::unique_ptr<SqlConnection> connection, std::string* error)
{
    // The opener has failed already, so its reason in `error` is left as it is.
    if (!connection)
        return nullptr;
    std::unique_ptr<RecordStore> store(new RecordStore(std::move(connection)));
    // On failure the store goes out of scope here and takes the connection with it.
    if (!store->Migrate(error))
        return nullptr;
    return store;
}

bool RecordStore::Migrate(std::string* error)
{
    const bool postgres = db_->Dialect() == SqlDialect::Postgres;
    // Passes no error string, so the reason of the step that failed is not overwritten.
    const auto rollback = [this] { db_->RunScript("ROLLBACK", nullptr); };
    // IMMEDIATE takes SQLite's write lock at the start, so two processes opening the same file
    // cannot both read the old version and then both migrate.
    if (!db_->RunScript(postgres ? "BEGIN" : "BEGIN IMMEDIATE", error))
        return false;
    if (postgres) {
        // Must come before the version is read. The lock belongs to the transaction, so COMMIT or
        // ROLLBACK releases it.
        const FieldValue lock[] = {kMigrationLock};
        if (!db_->Run("SELECT pg_advisory_xact_lock($1)", lock, nullptr, error))
            return rollback(), false;
    }
    std::vector<SqlRow> rows;
    if (!db_->RunScript("CREATE TABLE IF NOT EXISTS velmira_schema (version BIGINT NOT NULL)", error) ||
        !db_->Run("SELECT COALESCE(MAX(version), 0) FROM velmira_schema", {}, &rows, error))
        return rollback(), false;
    // A new database has no version row and gives 0, so every migration runs.
    version_ = rows.empty() ? 0 : static_cast<int>(std::get<int64_t>(rows[0][0]));
    if (version_ > LatestSchemaVersion()) {
        rollback();
        if (error)
            *error = db_->Describe() + ": the records schema is version " + std::to_string(version_) +
                     ", newer than this station's " + std::to_string(LatestSchemaVersion());
        return false;
    }
    for (const Migration& m : Migrations()) {
        if (m.version <= version_)
            continue;
        // The schema change and its version row share the transaction opened above, as do all
        // outstanding migrations: a failure in any one undoes them all.
        const FieldValue v[] = {int64_t{m.version}};
        if (!db_->RunScript(m.sql, error) || !db_->Run("INSERT INTO velmira_schema (version) VALUES ($1)", v, nullptr, error))
            return rollback(), false;
    }
    if (!db_->RunScript("COMMIT", error))
        return rollback(), false;
    version_ = LatestSchemaVersion();
    return true;
}

bool RecordStore::Write(std::span<const JobRecord> records, std::string* error)
{
    static const std::string insert = InsertStatement();
    // A single INSERT is atomic by itself, so only larger batches need a transaction. An empty
    // batch runs nothing and succeeds.
    const bool several = records.size() > 1;
    if (several && !db_->RunScript("BEGIN", error))
        return false;
    for (const JobRecord& record : records) {
        std::vector<FieldValue> values;
        for (const RecordField& f : RecordFields())
            values.push_back(f.get(record));
        if (!db_->Run(insert, values, nullptr, error)) {
            if (several)
                db_->RunScript("ROLLBACK", nullptr);
            return false;
        }
    }
    // A failed COMMIT is followed by a rollback, so the connection is not left inside a
    // transaction; the comma expression then yields false.
    return !several || db_->RunScript("COMMIT", error) || (db_->RunScript("ROLLBACK", nullptr), false);
}

std::optional<std::vector<JobRecord>> RecordStore::Query(const RecordFilter& filter, std::string* error)
{
    std::string where;
    std::vector<FieldValue> params;
    // The value is pushed first, so the list's size is its parameter number, and each '?' of the
    // condition gets that same number. With `from` and `flash` set the result is " WHERE
    // start_time >= $1 AND (flash_name = $2 OR flash_id = $2)".
    const auto add = [&](const std::string& condition, FieldValue value) {
        params.push_back(std::move(value));
        std::string c = condition;
        const std::string n = "$" + std::to_string(params.size());
        for (std::size_t at; (at = c.find('?')) != std::string::npos;)
            c.replace(at, 1, n);
        where += (where.empty() ? " WHERE " : " AND ") + c;
    };
    if (filter.from)
        add("start_time >= ?", static_cast<int64_t>(*filter.from));
    if (filter.to)
        add("start_time < ?", static_cast<int64_t>(*filter.to));
    if (!filter.station.empty())
        add("station = ?", filter.station);
    if (!filter.flash.empty())
        add("(flash_name = ? OR flash_id = ?)", filter.flash);
    if (!filter.serial.empty())
        add("serial = ?", filter.serial);
    if (filter.passed)
        add("passed = ?", int64_t{*filter.passed ? 1 : 0});
    // The id breaks ties between equal start times, which keeps the order, and so the rows a limit
    // cuts off, the same from call to call.
    std::string sql = "SELECT " + ColumnList() + " FROM job_records" + where + " ORDER BY start_time, record_id";
    if (filter.limit > 0) {
        params.emplace_back(int64_t{filter.limit});
        sql += " LIMIT $" + std::to_string(params.size());
    }
    std::vector<SqlRow> rows;
    if (!db_->Run(sql, params, &rows, error))
        return std::nullopt;
    std::vector<JobRecord> records;
    records.reserve(rows.size());
    const auto fields = RecordFields();
    for (const SqlRow& row : rows) {
        JobRecord r;
        // Row and fields share ColumnList's order, so index i means the same column in both.
        for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i)
            fields[i].set(r, row[i]);
        records.push_back(std::move(r));
    }
    return records;
}

std::optional<uint32_t> RecordStore::TakeCounter(const std::string& line, uint32_t floor, std::string* error)
{
    // v = the larger of the stored value and the floor; the row keeps v's successor.
    static const std::string larger = "(CASE WHEN serial_counters.next_value > $3 THEN serial_counters.next_value ELSE $3 END)";
    // One statement reads and advances the counter, so two stations cannot take the same value.
    // With 7 stored, a floor of 5 stores 8 and a floor of 9 stores 10; at the largest value it
    // stores 0.
    static const std::string take = "INSERT INTO serial_counters (line, next_value) VALUES ($1, $2) "
                                    "ON CONFLICT (line) DO UPDATE SET next_value = CASE WHEN " + larger +
                                    " >= $4 THEN 0 ELSE " + larger + " + 1 END RETURNING next_value";
    // $2 is inserted only when the line is new; $3 is the floor and $4 the largest value.
    const FieldValue params[] = {line, static_cast<int64_t>(AdvanceCounter(floor)), static_cast<int64_t>(floor),
                                 kCounterMax};
    std::vector<SqlRow> rows;
    if (!db_->Run(take, params, &rows, error))
        return std::nullopt;
    if (rows.empty() || rows[0].empty() || !std::holds_alternative<int64_t>(rows[0][0])) {
        if (error)
            *error = db_->Describe() + ": the serial counter gave no value";
        return std::nullopt;
    }
    const int64_t next = std::get<int64_t>(rows[0][0]);
    // RETURNING gives the row after the change, so the value taken is one less: 8 means 7. A 0
    // means the counter has just wrapped, so the largest value was taken.
    return static_cast<uint32_t>(next == 0 ? kCounterMax : next - 1);
}

std::optional<uint32_t> RecordStore::PeekCounter(const std::string& line, std::string* error)
{
    const FieldValue params[] = {line};
    std::vector<SqlRow> rows;
    // A failed query and a line without a row both give nothing. Reading reserves nothing: another
    // station may take the value before this one does.
    if (!db_->Run("SELECT next_value FROM serial_counters WHERE line = $1", params, &rows, error) || rows.empty())
        return std::nullopt;
    return static_cast<uint32_t>(std::get<int64_t>(rows[0][0]));
}

} // namespace velmira::records
