// What writing a production record costs: the job's part (handing the record over to the
// keeper, with sixteen jobs at once) and the database's part (a record committed, one by
// one as the writer does for a burst of sixteen finished jobs, and sixteen connections
// writing at once as the stations of a line do), on SQLite and on the PostgreSQL server
// that VELMIRA_TEST_PG names (scripts/pg-test-server.sh starts one). Goals: under 1 ms per
// record on SQLite, under 5 ms on the local PostgreSQL.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/record_keeper.h"
#include "records/record_store.h"

namespace velmira::records {
namespace {

// The database of one benchmark: an SQLite file in a fresh folder, or a schema of its own.
class BenchDatabase {
public:
    explicit BenchDatabase(bool postgres) : postgres_(postgres)
    {
        folder_ = std::filesystem::temp_directory_path() / ("velmira-records-bench-" + NewRecordId());
        std::filesystem::create_directories(folder_);
        if (!postgres_)
            return;
        const char* server = std::getenv("VELMIRA_TEST_PG");
        if (!server || !*server)
            return;
        server_ = server;
        schema_ = "b_" + NewRecordId().substr(0, 20);
        if (auto admin = OpenPostgres(server_, nullptr))
            admin->RunScript("CREATE SCHEMA " + schema_, nullptr);
    }
    ~BenchDatabase()
    {
        if (!schema_.empty())
            if (auto admin = OpenPostgres(server_, nullptr))
                admin->RunScript("DROP SCHEMA " + schema_ + " CASCADE", nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    bool Available() const { return !postgres_ || !schema_.empty(); }
    const std::filesystem::path& Folder() const { return folder_; }
    std::unique_ptr<RecordStore> Open(std::string* error) const
    {
        if (!postgres_)
            return RecordStore::Open(OpenSqlite(folder_ / "Records.sqlite", error), error);
        return RecordStore::Open(OpenPostgres(server_ + " options='-csearch_path=" + schema_ + "'", error), error);
    }

private:
    bool postgres_;
    std::filesystem::path folder_;
    std::string server_;
    std::string schema_;
};

JobRecord Sample(int n)
{
    JobRecord r;
    r.id = NewRecordId();
    r.station = "BENCH";
    r.slot = 1 + n % 16;
    r.location = "00002110";
    r.start = 1'800'000'000 + n;
    r.end = r.start + 215;
    r.mode = "Normal Flash";
    r.method = "0-Fast Scan only";
    r.flashId = "ECD3519558";
    r.flashName = "Samsung K9F8G08 SLC 1GB";
    r.chipEnables = 1;
    r.goodBlocks = 8151;
    r.bin = 3;
    r.capacity = 1'968'128;
    r.serial = std::to_string(1'000'000 + n);
    r.passed = true;
    r.operatorText = " 00:03:35 Complete, Disk=1001.8 MBytes";
    r.reportFile = "261218090507-0.TXT";
    return r;
}

bool Skip(benchmark::State& state, const BenchDatabase& db)
{
    if (db.Available())
        return false;
    state.SkipWithError("VELMIRA_TEST_PG is not set: no PostgreSQL server");
    return true;
}

// What the threads of one threaded benchmark share: made by the first that asks, gone with
// the last that lets go (threads start and end the body at different moments).
template <class T, class Make>
std::shared_ptr<T> SharedByThreads(std::weak_ptr<T>& slot, std::mutex& mutex, Make make)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<T> value = slot.lock();
    if (!value) {
        value = make();
        slot = value;
    }
    return value;
}

struct KeptDatabase {
    explicit KeptDatabase(bool postgres) : db(postgres)
    {
        if (!db.Available())
            return;
        KeeperOptions o;
        o.queueFolder = db.Folder() / kRecordQueueFolder;
        o.openStore = [this](std::string* error) { return db.Open(error); };
        keeper = std::make_unique<RecordKeeper>(std::move(o));
    }
    ~KeptDatabase()
    {
        if (keeper)
            keeper->WaitUntilWritten(std::chrono::seconds(60));
    }
    BenchDatabase db;
    std::unique_ptr<RecordKeeper> keeper;
};

// The job's part: Add from sixteen job threads at once while the writer commits.
void BM_JobHandsTheRecordOver(benchmark::State& state)
{
    static std::weak_ptr<KeptDatabase> slot;
    static std::mutex mutex;
    const auto shared = SharedByThreads(slot, mutex, [&] { return std::make_shared<KeptDatabase>(state.range(0) != 0); });
    int n = static_cast<int>(state.thread_index()) * 1'000'000;
    for (auto _ : state) {
        if (!shared->keeper) {
            state.SkipWithError("VELMIRA_TEST_PG is not set: no PostgreSQL server");
            break;
        }
        shared->keeper->Add(Sample(n++));
    }
}
BENCHMARK(BM_JobHandsTheRecordOver)->ArgName("postgres")->Arg(0)->Arg(1)->Threads(16)->UseRealTime()->Iterations(64);

// The database's part for a burst of sixteen finished jobs: sixteen records handed over at
// once, until the last is committed (queue file, commit, removal). Time per record.
void BM_BurstOfSixteenUntilCommitted(benchmark::State& state)
{
    BenchDatabase db(state.range(0) != 0);
    if (Skip(state, db))
        return;
    KeeperOptions o;
    o.queueFolder = db.Folder() / kRecordQueueFolder;
    o.openStore = [&](std::string* error) { return db.Open(error); };
    RecordKeeper keeper(std::move(o));
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i)
            keeper.Add(Sample(n++));
        if (!keeper.WaitUntilWritten(std::chrono::seconds(30))) {
            state.SkipWithError(("records behind: " + keeper.Problem()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_BurstOfSixteenUntilCommitted)->ArgName("postgres")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One commit per record, from sixteen connections at once (the stations of a line, or
// sixteen writers on one SQLite file).
void BM_StoreWriteSixteenAtOnce(benchmark::State& state)
{
    static std::weak_ptr<BenchDatabase> slot;
    static std::mutex mutex;
    const auto db = SharedByThreads(slot, mutex, [&] {
        auto made = std::make_shared<BenchDatabase>(state.range(0) != 0);
        std::string ignored;
        if (made->Available())
            made->Open(&ignored);  // the first open migrates
        return made;
    });
    std::string error;
    std::unique_ptr<RecordStore> store = db->Available() ? db->Open(&error) : nullptr;
    int n = static_cast<int>(state.thread_index()) * 1'000'000;
    for (auto _ : state) {
        if (!store) {
            state.SkipWithError(db->Available() ? error.c_str() : "VELMIRA_TEST_PG is not set: no PostgreSQL server");
            break;
        }
        if (!store->Write(Sample(n++), &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_StoreWriteSixteenAtOnce)->ArgName("postgres")->Arg(0)->Arg(1)->Threads(16)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmira::records
