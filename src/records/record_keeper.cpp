/*
 * Takes finished job records and brings them to the database on a thread of its own. Add counts a
 * record and leaves it in `incoming_`; WriterLoop moves it to the queue folder, writes it to the
 * store and then removes its queue entry. `mutex_` guards the incoming list, the day counts, the
 * flags and the problem text, while the open store belongs to the writer alone. `behind_` is the
 * number of records still to be written, and WaitUntilWritten waits for it to reach zero.
 */
#include "records/record_keeper.h"

#include <algorithm>
#include <iterator>

#include "platform/atomic_file.h"

namespace velmira::records {

std::string RecordsBehindText(int behind) { return "records behind: " + std::to_string(behind); }

std::string LocalDay(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

RecordKeeper::RecordKeeper(KeeperOptions options) : options_(std::move(options)), queue_(options_.queueFolder)
{
    // Temporary files of a writer that died before its rename hold nothing queued.
    RemoveStaleTemporaryFiles(queue_.Folder());
    std::vector<std::string> problems;
    int waiting = 0;
    // Records left in the folder by an earlier run count as behind and towards their day from the
    // start.
    for (const RecordQueue::Entry& e : queue_.Pending(&problems))
        for (const JobRecord& r : e.records) {
            Count(r);
            ++waiting;
        }
    behind_ = waiting;
    for (const std::string& p : problems)
        Note(p);
    // Started last: the loop uses the members set above, and a later store to `behind_` could
    // overwrite the writer's own figure.
    writer_ = std::thread([this] { WriterLoop(); });
}

// The writer puts the records it was just handed into the queue, but does not wait for the
// database; the next keeper on the folder picks them up.
RecordKeeper::~RecordKeeper()
{
    {
        // Without the lock the writer could test its condition, miss the change and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void RecordKeeper::Add(JobRecord record)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++behind_;
        // Read before the record is moved into the list. Counting and adding under one lock also
        // means that a WaitUntilWritten right after Add cannot miss the record.
        const std::string day = LocalDay(record.end);
        DayCounts& counts = days_[day];
        (record.passed ? counts.passed : counts.failed) += 1;
        incoming_.push_back(std::move(record));
    }
    wake_.notify_all();
}

void RecordKeeper::Count(const JobRecord& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    DayCounts& counts = days_[LocalDay(record.end)];
    (record.passed ? counts.passed : counts.failed) += 1;
}

DayCounts RecordKeeper::Today(std::time_t now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = days_.find(LocalDay(now));
    return it == days_.end() ? DayCounts{} : it->second;
}

bool RecordKeeper::WaitUntilWritten(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return written_.wait_for(lock, timeout, [this] { return behind_.load() == 0; });
}

// Ends the current wait but leaves the pause as it is, so a failed try goes on with the longer
// one.
void RecordKeeper::RetryNow()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retryNow_ = true;
    }
    wake_.notify_all();
}

std::string RecordKeeper::Problem() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

// Passes a problem on once for as long as its text stays the same. The callback runs after the
// lock is released, so it can call Problem or Today without a deadlock.
void RecordKeeper::Note(const std::string& problem)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (problem == problem_)
            return;
        problem_ = problem;
    }
    if (options_.note && !problem.empty())
        options_.note("records: " + problem);
}

// Adds the records the database already holds. It has to run before the queue is written, or
// queued records, counted in the constructor, would be counted twice.
void RecordKeeper::SeedToday(RecordStore& store)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    RecordFilter filter;
    filter.station = options_.station;
    filter.from = std::mktime(&local);
    std::string error;
    const auto earlier = store.Query(filter, &error);
    if (!earlier)
        return;
    for (const JobRecord& r : *earlier)
        Count(r);
}

void RecordKeeper::WriterLoop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<RecordStore> store;
    bool seeded = false;
    std::chrono::milliseconds pause = options_.retryMin;
    Clock::time_point nextTry = Clock::now();
    std::deque<JobRecord> unsaved;  // records the queue could not take: kept in memory
    bool down = false;

    for (;;) {
        std::deque<JobRecord> taken;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto ready = [this] { return stop_ || retryNow_ || !incoming_.empty(); };
            if (!ready()) {
                // With records behind or the counts not yet seeded, sleep lasts until the next try
                // at most; otherwise until something arrives.
                if (behind_.load() > 0 || !seeded)
                    wake_.wait_until(lock, nextTry, ready);
                else
                    wake_.wait(lock, ready);
            }
            // Takes the whole list in one step, so Add never waits for the disk or the database.
            taken.swap(incoming_);
            stopping = stop_;
            if (retryNow_) {
                retryNow_ = false;
                nextTry = Clock::now();
            }
        }
        // Into the queue first, the records that came together in one file: from here on
        // they outlive the process.
        if (!taken.empty()) {
            const std::vector<JobRecord> batch(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
            std::string why;
            if (!queue_.Put(batch, &why)) {
                Note(why);
                unsaved.insert(unsaved.end(), batch.begin(), batch.end());
            }
        }
        // Comes after Put, so that records handed over before the stop reach the disk.
        if (stopping)
            return;
        // The database is opened at the start too, for today's counts.
        if ((behind_.load() == 0 && seeded) || Clock::now() < nextTry)
            continue;

        std::string why;
        if (!store) {
            store = options_.openStore ? options_.openStore(&why) : nullptr;
            if (!store && why.empty())
                why = "no records database";
        }
        bool failed = !store;
        if (store && !seeded) {
            SeedToday(*store);
            seeded = true;
        }
        // These have no file in the queue, so they go to the store straight from memory.
        if (!failed && !unsaved.empty()) {
            const std::vector<JobRecord> batch(unsaved.begin(), unsaved.end());
            if (store->Write(batch, &why))
                unsaved.clear();
            else
                failed = true;
        }
        int queued = 0;  // records left in the queue
        {
            std::vector<std::string> problems;
            for (const RecordQueue::Entry& e : queue_.Pending(&problems)) {
                // After the first failure nothing more is written, but the walk goes on to count
                // what is left. A null store has set `failed` already, so it is not used here.
                if (failed || !store->Write(e.records, &why)) {
                    failed = true;
                    queued += static_cast<int>(e.records.size());
                    continue;
                }
                std::string removeProblem;
                if (!queue_.Remove(e, &removeProblem))
                    Note(removeProblem);  // written again later: the database keeps it once
            }
            for (const std::string& p : problems)
                Note(p);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted afresh, since Add may have run during the writing: 2 incoming, none unsaved
            // and 5 queued make 7.
            behind_ = static_cast<int>(incoming_.size() + unsaved.size()) + queued;
        }
        if (failed) {
            // Dropped so that the next try opens a new connection.
            store.reset();
            down = true;
            Note(why + " (" + RecordsBehindText(behind_.load()) + ")");
            nextTry = Clock::now() + pause;
            // Doubles up to the limit: from 1 second with a limit of 60, the pauses are 1, 2, 4,
            // 8, 16, 32 and then 60.
            pause = std::min(pause * 2, options_.retryMax);
            continue;
        }
        pause = options_.retryMin;
        if (down) {
            down = false;
            if (options_.note)
                options_.note("records: the database takes records again (" + store->Describe() + ")");
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lets Note report the same problem again if it comes back.
            problem_.clear();
        }
        written_.notify_all();
    }
}

} // namespace velmira::records
