#pragma once
// Takes each finished job's record and sees it into the database without ever holding
// the job up: Add only hands the record over. A writer thread of its own puts it into the
// local queue (record_queue.h), then writes it to the database and removes it from the
// queue. While the database is down, full or refusing, records wait in the queue; the
// writer tries again after a pause that grows to `retryMax`, and at the next start.
// Behind() counts the records not yet in the database, for the operator.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "records/record_queue.h"
#include "records/record_store.h"

namespace velmira::records {

using StoreOpener = std::function<std::unique_ptr<RecordStore>(std::string* error)>;

struct KeeperOptions {
    std::filesystem::path queueFolder;
    StoreOpener openStore;
    std::string station;  // this station's name: today's counts are seeded from its records
    std::chrono::milliseconds retryMin{500};
    std::chrono::milliseconds retryMax{10000};
    // Told each problem once when it starts (database down, a record refused, ...) and
    // when the database is back; never a password. Called on the writer's thread.
    std::function<void(const std::string&)> note;
};

struct DayCounts {
    int passed = 0;
    int failed = 0;
};

// "records behind: N"
std::string RecordsBehindText(int behind);

class RecordKeeper {
public:
    explicit RecordKeeper(KeeperOptions options);
    // Stops the writer; records not yet written stay in the queue for the next start.
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // Hands a finished job's record over; returns at once.
    void Add(JobRecord record);

    // Records not in the database yet (handed over, queued, or refused).
    int Behind() const { return behind_.load(); }
    // The passes and failures of this station's jobs that finished on the local day of
    // `now`: those the database held at start, those queued from before, and this run's.
    DayCounts Today(std::time_t now) const;
    // Waits until nothing is behind, or the time is up. True when nothing is behind.
    bool WaitUntilWritten(std::chrono::milliseconds timeout) const;
    // The writer tries the database again now (after a pause of its own otherwise).
    void RetryNow();
    // The last problem the writer met, empty while everything is written.
    std::string Problem() const;

private:
    void WriterLoop();
    void Count(const JobRecord& record);
    void SeedToday(RecordStore& store);
    void Note(const std::string& problem);

    KeeperOptions options_;
    RecordQueue queue_;
    std::atomic<int> behind_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    mutable std::condition_variable written_;
    std::deque<JobRecord> incoming_;
    std::map<std::string, DayCounts> days_;  // local date "YYYY-MM-DD" -> counts
    std::string problem_;
    bool retryNow_ = false;
    bool stop_ = false;
    std::thread writer_;
};

// The local date of a time as "YYYY-MM-DD".
std::string LocalDay(std::time_t t);

} // namespace velmira::records
