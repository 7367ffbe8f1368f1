// The records database through its one API, on SQLite and on PostgreSQL: the schema, the
// record's fields, writes that count once, the filters and the shared serial counter.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "records/record_schema.h"
#include "records/test_database.h"

namespace velmira::records {
namespace {

using testing::Backend;
using testing::SampleRecord;

class RecordStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!db_.SetUp(GetParam()))
            GTEST_SKIP() << testing::kNoServerMessage;
        store_ = db_.Open(&error_);
        ASSERT_TRUE(store_) << error_;
    }

    std::vector<JobRecord> All()
    {
        auto records = store_->Query({}, &error_);
        EXPECT_TRUE(records) << error_;
        return records ? *records : std::vector<JobRecord>{};
    }

    testing::TestDatabase db_;
    std::unique_ptr<RecordStore> store_;
    std::string error_;
};

TEST_P(RecordStoreTest, OpeningMigratesOnceAndAgainFindsTheLatestSchema)
{
    EXPECT_EQ(store_->SchemaVersion(), LatestSchemaVersion());
    ASSERT_TRUE(store_->Write(SampleRecord(1), &error_)) << error_;
    store_.reset();
    // A second open (another station, a restart) runs no migration again and loses nothing.
    store_ = db_.Open(&error_);
    ASSERT_TRUE(store_) << error_;
    EXPECT_EQ(store_->SchemaVersion(), LatestSchemaVersion());
    EXPECT_EQ(All().size(), 1u);
}

TEST_P(RecordStoreTest, EveryFieldComesBackAsWrittenAndAWrittenIdCountsOnce)
{
    std::vector<JobRecord> written;
    for (int n = 0; n < 6; ++n) {
        written.push_back(SampleRecord(n));
        ASSERT_TRUE(store_->Write(written.back(), &error_)) << error_;
    }
    // The same record sent again (a queue that was cut off after the commit) stays one.
    ASSERT_TRUE(store_->Write(written[2], &error_)) << error_;
    JobRecord changed = written[3];
    changed.serial = "OTHER";
    ASSERT_TRUE(store_->Write(changed, &error_)) << error_;
    EXPECT_EQ(All(), written);
}

TEST_P(RecordStoreTest, FiltersSelectByDateStationFlashVerdictAndSerial)
{
    std::vector<JobRecord> written;
    for (int n = 0; n < 12; ++n) {
        written.push_back(SampleRecord(n));
        ASSERT_TRUE(store_->Write(written.back(), &error_)) << error_;
    }
    struct Case {
        const char* name;
        RecordFilter filter;
        std::function<bool(const JobRecord&)> expected;
    };
    RecordFilter byTime;
    byTime.from = written[3].start;
    byTime.to = written[7].start;
    RecordFilter byStation;
    byStation.station = "ST-A";
    RecordFilter byFlashName;
    byFlashName.flash = "Toshiba TC58 MLC";
    RecordFilter byFlashId;
    byFlashId.flash = "ECD3519558";
    RecordFilter failed;
    failed.passed = false;
    RecordFilter bySerial;
    bySerial.serial = "SN1005";
    RecordFilter combined = byStation;
    combined.passed = true;
    combined.limit = 2;
    // An attempt to break out of the parameter: matched as text, nothing else happens.
    RecordFilter hostile;
    hostile.station = "x' OR '1'='1";
    const std::vector<Case> cases = {
        {"time", byTime, [&](const JobRecord& r) { return r.start >= written[3].start && r.start < written[7].start; }},
        {"station", byStation, [](const JobRecord& r) { return r.station == "ST-A"; }},
        {"flash name", byFlashName, [](const JobRecord& r) { return r.flashName == "Toshiba TC58 MLC"; }},
        {"flash id", byFlashId, [](const JobRecord& r) { return r.flashId == "ECD3519558"; }},
        {"failed", failed, [](const JobRecord& r) { return !r.passed; }},
        {"serial", bySerial, [](const JobRecord& r) { return r.serial == "SN1005"; }},
        {"hostile", hostile, [](const JobRecord&) { return false; }},
    };
    for (const Case& c : cases) {
        std::vector<JobRecord> expected;
        std::copy_if(written.begin(), written.end(), std::back_inserter(expected), c.expected);
        const auto got = store_->Query(c.filter, &error_);
        ASSERT_TRUE(got) << c.name << ": " << error_;
        EXPECT_EQ(*got, expected) << c.name;
    }
    const auto limited = store_->Query(combined, &error_);
    ASSERT_TRUE(limited) << error_;
    ASSERT_EQ(limited->size(), 2u);
    EXPECT_EQ((*limited)[0], written[1]);
    EXPECT_EQ((*limited)[1], written[5]);
    EXPECT_EQ(All().size(), written.size());
}

TEST_P(RecordStoreTest, TheSerialCounterStartsAtTheFloorFollowsALargerOneAndWraps)
{
    EXPECT_FALSE(store_->PeekCounter("line", &error_));
    const auto take = [&](uint32_t floor) {
        const auto v = store_->TakeCounter("line", floor, &error_);
        EXPECT_TRUE(v) << error_;
        return v.value_or(0xFFFFFFFF);
    };
    EXPECT_EQ(take(5), 5u);
    EXPECT_EQ(take(0), 6u);
    EXPECT_EQ(take(3), 7u);    // a station behind the line gets the line's number
    EXPECT_EQ(take(100), 100u);  // one set ahead moves the line on
    EXPECT_EQ(take(0), 101u);
    EXPECT_EQ(store_->PeekCounter("line", &error_), 102u);
    // Another line counts on its own; the last value of eight digits wraps to 0.
    EXPECT_EQ(store_->TakeCounter("other", 99999999, &error_), 99999999u);
    EXPECT_EQ(store_->TakeCounter("other", 0, &error_), 0u);
}

TEST_P(RecordStoreTest, ConcurrentTakesOnSeveralConnectionsNeverGiveAValueTwice)
{
    constexpr int kThreads = 8;
    constexpr int kTakes = 40;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string error;
            auto store = db_.Open(&error);
            ASSERT_TRUE(store) << error;
            for (int i = 0; i < kTakes; ++i) {
                const auto v = store->TakeCounter("line", 0, &error);
                ASSERT_TRUE(v) << error;
                got[t].push_back(*v);
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto& values : got)
        all.insert(values.begin(), values.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kTakes));
    EXPECT_EQ(*all.rbegin(), static_cast<uint32_t>(kThreads * kTakes - 1));
}

TEST(PostgresConnection, AConnectionStringWithAPasswordIsRefusedWithoutConnecting)
{
    for (const char* conninfo : {"host=localhost password=secret", "postgresql://u:secret@localhost/db"}) {
        std::string error;
        EXPECT_TRUE(ConninfoHasPassword(conninfo)) << conninfo;
        EXPECT_FALSE(OpenPostgres(conninfo, &error));
        EXPECT_NE(error.find("PGPASSFILE"), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
    EXPECT_FALSE(ConninfoHasPassword("service=velmira-records"));
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::BackendName);

} // namespace
} // namespace velmira::records
