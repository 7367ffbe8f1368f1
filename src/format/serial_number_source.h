#pragma once
// Hands out the serial numbers of the station's disks, one at a time across all
// running jobs. Taking a number is one step under one lock: the number is made, the
// counter CurrentSN is advanced and written to the station file (atomically, with the
// profile writer) before the number is returned, so a number is never given twice: not
// by two jobs at once, not after a format that failed once it had its number, not after
// the station was killed and started again.
//
// The counter never goes back while the station runs: it follows a larger CurrentSN
// found in the station file, and keeps its own when the file holds a smaller one (a
// settings record saved with an older value). The settings dialog must take Start No
// from Counter(), or such a save outlives a restart.
//
// Two schemes could repeat a number on their own: the date code, whose counter digits
// after the seconds run out when more disks finish within one second than they can
// count, and the date-and-slot scheme. A number of theirs that was already given waits
// for the next second instead. Random numbers come from the system's cryptographically
// secure generator and are drawn again when they repeat one already given; the random
// numbers given are kept, one a line, in kRandomHistoryFile beside the station file
// (appended and flushed to the disk before a number is used), so they are known again
// after a restart.
//
// The station file is written once for several jobs that want a counter value at the
// same time: while one job writes it, the jobs that come wait, and the next of them
// reserves the values of all that wait and saves the counter past them in one write.
// Each value is still saved before its number is given, and a write that fails spends
// the values it held.
//
// Stations of one line that share a database share its counter (SetSharedCounter): the
// counting schemes then take their counter value from it, in one step on the server, so
// no two stations give the same number; CurrentSN follows it for display. A number is not
// given while the shared counter cannot be reached.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace velmira {

class Clock;

inline constexpr const char* kRandomHistoryFile = "RandomSN.txt";

// One disk's request: the settings of its scheme and its slot (0..15).
struct SerialRequest {
    int SNFormat = 0;
    int SNLength = 13;
    std::string FixedSN;
    std::string SNPrefix;
    int Slot = 0;
};

struct SerialResult {
    bool Ok = false;
    std::string Serial;
    std::string Error;  // why there is no number
};

// A counter kept outside the station for several stations at once.
class SharedSerialCounter {
public:
    virtual ~SharedSerialCounter() = default;
    // The counter value for one number; the shared counter is left at the value after it.
    // `floor` is this station's counter: the value given is never below it. Nothing, with
    // the reason in `error`, when the counter cannot be reached.
    virtual std::optional<uint32_t> Take(uint32_t floor, std::string& error) = 0;
};

class SerialNumberSource {
public:
    // stationFile: where CurrentSN is kept (key CurrentSN of section CurrentSetting);
    // empty = in memory only. currentSN: the counter's value now (a negative value
    // counts as 0). clock: local time and pauses; absent = the station clock.
    SerialNumberSource(std::filesystem::path stationFile, int currentSN, Clock* clock = nullptr);
    SerialNumberSource(const SerialNumberSource&) = delete;
    SerialNumberSource& operator=(const SerialNumberSource&) = delete;

    // The next number for one disk. Without Ok nothing may be used; the counter has
    // still moved on, so the number that could not be saved is never given.
    SerialResult Take(const SerialRequest& request);

    // The counter's value now (the next number of the counting schemes).
    uint32_t Counter() const;

    // From now on the counting schemes take their values from `counter` (null: this
    // station's own counter again).
    void SetSharedCounter(std::shared_ptr<SharedSerialCounter> counter);

private:
    std::string NextDated(const SerialRequest& request, uint32_t counter);
    // The counting schemes' value for one number of this station's own counter, saved in
    // the station file before it is returned (in a batch with the jobs waiting beside
    // it). Called and returning with `lock` held.
    bool TakeSavedCounter(std::unique_lock<std::mutex>& lock, uint32_t& value, std::string& error);
    bool NextRandom(const SerialRequest& request, std::string& serial, std::string& error);
    void LoadRandomHistory();
    bool SaveRandom(const std::string& serial, std::string& error);
    // CurrentSN as the station file holds it now (0 without one).
    uint32_t SavedCounter() const;
    bool SaveCounter(uint32_t value, std::string& error);

    mutable std::mutex mutex_;
    std::filesystem::path stationFile_;
    std::filesystem::path randomHistory_;  // empty = none
    uint32_t counter_;
    Clock* clock_;
    std::shared_ptr<SharedSerialCounter> shared_;
    // Numbers of the date and random schemes given by this process.
    std::unordered_set<std::string> given_;
    // The batches of TakeSavedCounter: tickets in the order of asking; every ticket below
    // served_ has its value in reserved_ (taken out by its job) or its write's failure.
    struct Reserved {
        uint32_t value = 0;
        bool saved = false;
        std::string error;
    };
    uint64_t nextTicket_ = 0;
    uint64_t served_ = 0;
    bool writing_ = false;
    std::map<uint64_t, Reserved> reserved_;
    std::condition_variable written_;
};

} // namespace velmira
