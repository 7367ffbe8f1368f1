// The keeper between the jobs and the database: a database that is down never loses a
// record nor holds a job up, and every queued record reaches the database once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "records/record_keeper.h"
#include "records/test_database.h"

namespace velmira::records {
namespace {

using namespace std::chrono_literals;
using testing::Backend;
using testing::SampleRecord;

// Runs every test once per storage backend. A test builds its own keeper from Options() and uses
// up_ to make the database reachable or not, while Stored() looks at the database directly.
class RecordKeeperTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A backend that cannot be set up skips the test instead of failing it, and the test body
        // does not run.
        if (!db_.SetUp(GetParam()))
            GTEST_SKIP() << testing::kNoServerMessage;
    }

    KeeperOptions Options()
    {
        KeeperOptions o;
        o.queueFolder = db_.Folder() / kRecordQueueFolder;
        o.station = "ST-A";
        // Short retry pauses let the keeper try again many times within the tests' time limits.
        o.retryMin = 20ms;
        o.retryMax = 100ms;
        // The lambda holds the fixture's address and reads up_ at each call, so the switch also
        // works on a keeper that is already running. The keeper must not outlive the fixture; as a
        // local of the test body it does not.
        o.openStore = [this](std::string* error) -> std::unique_ptr<RecordStore> {
            if (!up_) {
                *error = "the server is down";
                return nullptr;
            }
            return db_.Open(error);
        };
        return o;
    }

    std::vector<JobRecord> Stored()
    {
        std::string error;
        // Opens the database without asking up_, so the result is independent of the keeper's
        // view. A failure is reported and yields an empty list.
        auto store = db_.Open(&error);
        EXPECT_TRUE(store) << error;
        auto all = store ? store->Query({}, &error) : std::nullopt;
        return all ? *all : std::vector<JobRecord>{};
    }

    static bool WaitFor(const std::function<bool()>& done)
    {
        // Polls for about 5 seconds at most. The last call to done() catches a condition that came
        // true during the final sleep.
        for (int i = 0; i < 500 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }

    testing::TestDatabase db_;
    std::atomic<bool> up_{true};
};

TEST_P(RecordKeeperTest, RecordsWaitInTheQueueWhileTheDatabaseIsDownAndAreWrittenOnceWhenItIsBack)
{
    // Set before the keeper exists, so that even its first attempt to open the store fails.
    up_ = false;
    RecordKeeper keeper(Options());
    std::vector<JobRecord> sent;
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < 5; ++n) {
        sent.push_back(SampleRecord(n));
        keeper.Add(sent.back());
    }
    // Handing over never waits for the database.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms);
    // A second queue object on the same folder counts the records from outside the keeper.
    RecordQueue queue(db_.Folder() / kRecordQueueFolder);
    // Waits for both, since Add returns before the records need to be on disk or an attempt to
    // open the database has failed.
    ASSERT_TRUE(WaitFor([&] { return queue.Count() == 5 && !keeper.Problem().empty(); }));
    EXPECT_EQ(keeper.Behind(), 5);
    EXPECT_NE(keeper.Problem().find("the server is down"), std::string::npos) << keeper.Problem();
    EXPECT_FALSE(keeper.WaitUntilWritten(50ms));

    up_ = true;
    // Asks for a new attempt at once instead of waiting out the current retry pause.
    keeper.RetryNow();
    ASSERT_TRUE(keeper.WaitUntilWritten(5s)) << keeper.Problem();
    EXPECT_EQ(keeper.Behind(), 0);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_TRUE(keeper.Problem().empty());
    std::vector<JobRecord> stored = Stored();
    auto byStart = [](const JobRecord& a, const JobRecord& b) { return a.start < b.start; };
    // The query's order is not relied on. The sort matches sent as long as SampleRecord gives a
    // higher number a later start.
    std::sort(stored.begin(), stored.end(), byStart);
    // Comparing the complete lists finds a record written twice as well as one lost or altered.
    EXPECT_EQ(stored, sent);
}

TEST_P(RecordKeeperTest, QueuedRecordsOutliveTheProcessAndCountForTheDay)
{
    JobRecord passed = SampleRecord(0), failed = SampleRecord(3);
    ASSERT_FALSE(failed.passed);
    // The end times move to the present so that both records belong to today's counts.
    passed.end = failed.end = std::time(nullptr);
    {
        up_ = false;
        RecordKeeper keeper(Options());
        keeper.Add(passed);
        keeper.Add(failed);
        const DayCounts today = keeper.Today(std::time(nullptr));
        EXPECT_EQ(today.passed, 1);
        EXPECT_EQ(today.failed, 1);
        RecordQueue queue(db_.Folder() / kRecordQueueFolder);
        // Both records must be on disk before the block ends and destroys this keeper, because the
        // next one has only the files to start from.
        ASSERT_TRUE(WaitFor([&] { return queue.Count() == 2; }));
    }
    // A file that holds no record is put aside, not sent, not counted.
    std::ofstream(db_.Folder() / kRecordQueueFolder / "00000000000000000001-000000-x.rec") << "garbage\n";

    up_ = true;
    // Declared before the keeper and therefore destroyed after it, as the callback stores into it
    // by reference.
    std::vector<std::string> notes;
    KeeperOptions options = Options();
    options.note = [&notes](const std::string& n) { notes.push_back(n); };
    RecordKeeper keeper(options);
    // Each record counts once, whether it is still queued or has already reached the database.
    EXPECT_EQ(keeper.Today(std::time(nullptr)).passed, 1);
    EXPECT_EQ(keeper.Today(std::time(nullptr)).failed, 1);
    ASSERT_TRUE(keeper.WaitUntilWritten(5s)) << keeper.Problem();
    EXPECT_EQ(Stored().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(db_.Folder() / kRecordQueueFolder / "00000000000000000001-000000-x.rec.bad"));
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("unreadable"), std::string::npos) << notes[0];
}

TEST_P(RecordKeeperTest, TodaysCountsStartFromTheRecordsTheDatabaseHolds)
{
    {
        RecordKeeper keeper(Options());
        for (const int n : {1, 3, 5, 9}) {
            JobRecord r = SampleRecord(n);  // station ST-A; number 3 failed
            r.start = r.end = std::time(nullptr);
            keeper.Add(r);
        }
        ASSERT_TRUE(keeper.WaitUntilWritten(5s)) << keeper.Problem();
    }
    RecordKeeper keeper(Options());
    // The new keeper has an empty queue, so the three passes can only come from the database; the
    // wait gives it time to read them.
    ASSERT_TRUE(WaitFor([&] { return keeper.Today(std::time(nullptr)).passed == 3; }));
    EXPECT_EQ(keeper.Today(std::time(nullptr)).failed, 1);
    // Three days back there are no records, which shows that the counts belong to the day asked
    // for and are not a running total.
    EXPECT_EQ(keeper.Today(std::time(nullptr) - 3 * 86400).passed, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordKeeperTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::BackendName);

} // namespace
} // namespace velmira::records
