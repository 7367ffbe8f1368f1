#pragma once
// A records database for one test: an SQLite file in a temporary folder, or a schema of
// its own on the PostgreSQL server that VELMIRA_TEST_PG names (a libpq connection string;
// scripts/test.sh starts a throwaway server and sets it). Without VELMIRA_TEST_PG the
// PostgreSQL cases are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "records/job_record.h"
#include "records/record_store.h"

namespace velmira::records::testing {

enum class Backend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

inline const char* kNoServerMessage =
    "VELMIRA_TEST_PG is not set: no PostgreSQL server to test against (scripts/test.sh starts one)";

class TestDatabase {
public:
    // False when the backend is not available (PostgreSQL without VELMIRA_TEST_PG).
    bool SetUp(Backend backend)
    {
        backend_ = backend;
        folder_ = std::filesystem::temp_directory_path() / ("velmira-records-" + NewRecordId());
        std::filesystem::create_directories(folder_);
        if (backend == Backend::Sqlite)
            return true;
        const char* server = std::getenv("VELMIRA_TEST_PG");
        if (!server || !*server)
            return false;
        server_ = server;
        schema_ = "t_" + NewRecordId().substr(0, 20);
        std::string error;
        auto admin = OpenPostgres(server_, &error);
        EXPECT_TRUE(admin) << error;
        if (!admin)
            return false;
        EXPECT_TRUE(admin->RunScript("CREATE SCHEMA " + schema_, &error)) << error;
        return true;
    }

    ~TestDatabase()
    {
        if (!schema_.empty())
            if (auto admin = OpenPostgres(server_, nullptr))
                admin->RunScript("DROP SCHEMA " + schema_ + " CASCADE", nullptr);
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }

    const std::filesystem::path& Folder() const { return folder_; }
    // The PostgreSQL connection string of this test's schema.
    std::string Conninfo() const { return server_ + " options='-csearch_path=" + schema_ + "'"; }

    // Tests that write from several connections at once wait up to a minute for SQLite's
    // file lock: on a busy machine the station's own five seconds can run out while the
    // other connections commit, and these tests check values, not waiting times.
    std::unique_ptr<SqlConnection> Connect(std::string* error) const
    {
        return backend_ == Backend::Sqlite ? OpenSqlite(folder_ / "Records.sqlite", error, 60000)
                                           : OpenPostgres(Conninfo(), error);
    }
    std::unique_ptr<RecordStore> Open(std::string* error) const { return RecordStore::Open(Connect(error), error); }

private:
    Backend backend_ = Backend::Sqlite;
    std::filesystem::path folder_;
    std::string server_;
    std::string schema_;
};

// A record with every field set, different per n.
inline JobRecord SampleRecord(int n)
{
    JobRecord r;
    r.id = NewRecordId();
    r.station = n % 2 ? "ST-A" : "ST-B";
    r.slot = 1 + n % 16;
    r.location = "0000" + std::to_string(2110 + n % 4);
    r.start = 1'800'000'000 + 60 * n;
    r.end = r.start + 42;
    r.kind = n % 5 == 4 ? JobKind::Clean : JobKind::Production;
    r.mode = r.kind == JobKind::Clean ? "Clean" : "Normal Flash";
    r.method = "0-Fast Scan only";
    r.flashId = n % 3 ? "ECD3519558" : "98D798BA72";
    r.flashName = n % 3 ? "Samsung K9F8G08 SLC 1GB" : "Toshiba TC58 MLC";
    r.chipEnables = 1 + n % 2;
    r.goodBlocks = 8000 - n;
    r.pageMode = n % 3;
    r.bin = 1 + n % 3;
    r.capacity = 2'000'000 + n;
    r.serial = "SN" + std::to_string(1000 + n);
    r.passed = n % 4 != 3;
    r.resultCode = r.passed ? 0 : 8;
    r.operatorText = r.passed ? "PASS, 1 MB \"bin\", done" : "Err: Too many bad blocks\r\nsecond line %";
    r.reportFile = "261218090507-" + std::to_string(n % 16) + ".TXT";
    return r;
}

} // namespace velmira::records::testing
