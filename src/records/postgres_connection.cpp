/*
 * Implements SqlConnection on libpq. OpenPostgres refuses a connection string that holds a
 * password, connects with short time limits and wraps the connection in an object that owns and
 * closes it. Run sends one statement with its parameters and converts the rows that come back,
 * while RunScript sends plain SQL and discards any rows. Both report errors through Failed.
 */
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <memory>

#include "records/sql_connection.h"

namespace velmira::records {

namespace {

// PostgreSQL's type numbers of the integer columns.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23;

// Drops the server's notices, which libpq would otherwise print to stderr.
void IgnoreNotice(void*, const char*) {}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Takes over `conn` and holds no lock: libpq does not let two threads use one PGconn at the same
// time, so callers have to take turns.
class PostgresConnection final : public SqlConnection {
public:
    explicit PostgresConnection(PGconn* conn) : conn_(conn) { PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr); }
    ~PostgresConnection() override { PQfinish(conn_); }

    SqlDialect Dialect() const override { return SqlDialect::Postgres; }
    std::string Describe() const override
    {
        // The libpq getters can return null, from which no std::string may be built.
        const char* host = PQhost(conn_);
        return std::string("PostgreSQL ") + (PQuser(conn_) ? PQuser(conn_) : "") + "@" + (host ? host : "") + ":" +
               (PQport(conn_) ? PQport(conn_) : "") + "/" + (PQdb(conn_) ? PQdb(conn_) : "");
    }

    bool Run(std::string_view sql, std::span<const FieldValue> params, std::vector<SqlRow>* rows,
             std::string* error) override
    {
        // Owns the strings that `values` points into, so it has to live until PQexecParams returns
        // and must not change once the pointers are taken.
        std::vector<std::string> texts;
        texts.reserve(params.size());
        for (const FieldValue& p : params)
            texts.push_back(std::holds_alternative<int64_t>(p) ? std::to_string(std::get<int64_t>(p))
                                                               : std::get<std::string>(p));
        std::vector<const char*> values;
        for (const std::string& t : texts)
            values.push_back(t.c_str());
        const std::string text(sql);
        // Without parameter types the server infers them from the statement, so the text "42" fits
        // an integer column. The final 0 asks for results as text.
        Result result(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return Failed(result.get(), error);
        // Rows are appended; what the vector already holds stays.
        if (rows && status == PGRES_TUPLES_OK) {
            const int columns = PQnfields(result.get());
            for (int r = 0; r < PQntuples(result.get()); ++r) {
                SqlRow row;
                for (int c = 0; c < columns; ++c) {
                    const Oid type = PQftype(result.get(), c);
                    const char* v = PQgetvalue(result.get(), r, c);
                    if (type == kInt8 || type == kInt4 || type == kInt2) {
                        // Integers arrive as text and are parsed, "-17" to -17. An SQL NULL
                        // arrives with length 0 and so becomes 0 here, or an empty string in a
                        // text column.
                        int64_t n = 0;
                        std::from_chars(v, v + PQgetlength(result.get(), r, c), n);
                        row.emplace_back(n);
                    } else {
                        row.emplace_back(std::string(v, static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                    }
                }
                rows->push_back(std::move(row));
            }
        }
        return true;
    }

    bool RunScript(std::string_view sql, std::string* error) override
    {
        const std::string text(sql);
        // Unlike PQexecParams, PQexec takes several statements separated by semicolons. It stops
        // at the first error and returns the last result.
        Result result(PQexec(conn_, text.c_str()));
        const ExecStatusType status = PQresultStatus(result.get());
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || Failed(result.get(), error);
    }

private:
    // Returns false so that callers can return it directly. The result is null when libpq got none
    // at all; the message then comes from the connection.
    bool Failed(const PGresult* result, std::string* error) const
    {
        if (error) {
            const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
            if (!message || !*message)
                message = PQerrorMessage(conn_);
            std::string m = message ? message : "";
            while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
                m.pop_back();
            *error = Describe() + ": " + m;
        }
        return false;
    }

    PGconn* conn_;
};

} // namespace

bool ConninfoHasPassword(const std::string& conninfo)
{
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    PQfreemem(message);
    if (!options)
        return false;
    bool has = false;
    // The array lists the options libpq knows and ends with a null keyword; `val` is null for
    // those the string does not set.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val)
            has = true;
    PQconninfoFree(options);
    return has;
}

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& conninfo, std::string* error)
{
    if (ConninfoHasPassword(conninfo)) {
        if (error)
            *error = "the PostgreSQL connection string holds a password: put it in the password file "
                     "(PGPASSFILE or ~/.pgpass) or a service file instead";
        return nullptr;
    }
    // Defaults first: the connection string's own values override them. The time limits
    // keep a server that is gone from holding the writer (or a serial number) for long.
    const std::array<const char*, 9> keys = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                                             "keepalives_count", "tcp_user_timeout", "application_name",
                                             "dbname", nullptr, nullptr};
    // Paired with `keys` by index. An idle connection to a dead server is given up after about 5 +
    // 3 * 2 = 11 seconds; tcp_user_timeout is in milliseconds, so 10 seconds.
    const std::array<const char*, 9> values = {"5", "5", "2", "3", "10000", "velmira", conninfo.c_str(), nullptr,
                                               nullptr};
    // The 1 makes libpq expand `dbname` as a whole connection string instead of taking it as a
    // database name.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (error) {
            std::string m = conn ? PQerrorMessage(conn) : "out of memory";
            while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
                m.pop_back();
            *error = "PostgreSQL: " + m;
        }
        // A failed connection is still an object to free, and its message had to be read before
        // this.
        PQfinish(conn);
        return nullptr;
    }
    return std::make_unique<PostgresConnection>(conn);
}

} // namespace velmira::records
