/*
 * Gives out serial numbers under one mutex. A counting scheme with a station file and no shared
 * counter goes through TakeSavedCounter, which saves the advanced counter in batches before the
 * text is built. The other cases run through the rest of Take with the lock held from start to
 * end. Dated and random texts are checked against given_, which the constructor fills from the
 * random history file, and new ones are added to it.
 */
#include "format/serial_number_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <utility>

#include "format/serial_number.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/ini_profile.h"

namespace velmira {

namespace {

// Poll interval while NextDated waits for the next second, about 50 looks at the clock.
constexpr uint32_t kRetryPauseMs = 20;
// Random draws before giving up: a repeat on every one of them means the numbers
// are too short to tell the disks apart.
constexpr int kRandomDraws = 100000;

std::tm LocalTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

SerialNumberSource::SerialNumberSource(std::filesystem::path stationFile, int currentSN, Clock* clock)
    : stationFile_(std::move(stationFile)), counter_(currentSN < 0 ? 0u : static_cast<uint32_t>(currentSN)),
      clock_(clock)
{
    if (!stationFile_.empty()) {
        randomHistory_ = stationFile_.parent_path() / kRandomHistoryFile;
        LoadRandomHistory();
    }
}

void SerialNumberSource::LoadRandomHistory()
{
    std::error_code ec;
    if (!std::filesystem::exists(randomHistory_, ec))
        return;
    const std::optional<std::string> text = ReadWholeFile(randomHistory_);
    if (!text)
        return;
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = text->find('\n', at);
        if (end == std::string::npos)
            break;  // a line cut short was never used
        given_.insert(text->substr(at, end - at));
        at = end + 1;
    }
}

bool SerialNumberSource::SaveRandom(const std::string& serial, std::string& error)
{
    // Without a station file there is no history to keep, so this counts as success.
    if (randomHistory_.empty())
        return true;
    const std::string line = serial + "\n";
    const int fd = ::open(randomHistory_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
              ::fsync(fd) == 0;
    // close() stands before "&& ok" so that the descriptor is closed even after a failed write,
    // and a failing close also fails the save.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok)
        error = "the random number could not be kept in " + randomHistory_.string();
    return ok;
}

uint32_t SerialNumberSource::Counter() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counter_;
}

void SerialNumberSource::SetSharedCounter(std::shared_ptr<SharedSerialCounter> counter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shared_ = std::move(counter);
}

SerialResult SerialNumberSource::Take(const SerialRequest& request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    SerialResult result;
    const SerialScheme scheme = SchemeOf(request.SNFormat);
    // This station's own counter, kept in its station file: the value is saved first.
    if (UsesCounter(scheme) && !shared_ && !stationFile_.empty()) {
        uint32_t value = 0;
        if (!TakeSavedCounter(lock, value, result.Error))
            return result;
        result.Serial = scheme == SerialScheme::Increasing ? IncreasingSerial(request.SNPrefix, request.SNLength, value)
                                                           : NextDated(request, value);
        // Increasing texts stay out of given_ because only the dated and random builders look
        // there.
        if (scheme != SerialScheme::Increasing)
            given_.insert(result.Serial);
        result.Ok = true;
        return result;
    }
    if (UsesCounter(scheme)) {
        // With 40 in memory and 55 in the file the counter becomes 55; with 30 in the file it
        // stays 40. The result is also the floor passed to the shared counter.
        counter_ = std::max(counter_, SavedCounter());
        if (shared_) {
            std::string why;
            const std::optional<uint32_t> value = shared_->Take(counter_, why);
            if (!value) {
                result.Error = "the line's serial counter: " + why;
                return result;
            }
            counter_ = *value;
        }
    }
    switch (scheme) {
    case SerialScheme::Fixed:
        result.Serial = FixedSerial(request.FixedSN, request.SNLength);
        break;
    case SerialScheme::Random:
        if (!NextRandom(request, result.Serial, result.Error))
            return result;
        break;
    case SerialScheme::Increasing:
        result.Serial = IncreasingSerial(request.SNPrefix, request.SNLength, counter_);
        break;
    case SerialScheme::DateCode:
    case SerialScheme::DateAndSlot:
        result.Serial = NextDated(request, counter_);
        break;
    }
    // The text is recorded before SaveRandom runs, so a random number whose save fails is not
    // drawn again by this process.
    if (scheme == SerialScheme::Random || scheme == SerialScheme::DateCode || scheme == SerialScheme::DateAndSlot)
        given_.insert(result.Serial);
    if (scheme == SerialScheme::Random && !SaveRandom(result.Serial, result.Error))
        return result;
    if (UsesCounter(scheme)) {
        // The counter moves on even when it cannot be saved: the number is then not
        // used, and never given again by this process either.
        counter_ = AdvanceCounter(counter_);
        // With a shared counter the server keeps the count; CurrentSN only shows it.
        std::string why;
        if (!SaveCounter(counter_, why) && !shared_) {
            result.Error = why;
            return result;
        }
    }
    result.Ok = true;
    return result;
}

bool SerialNumberSource::TakeSavedCounter(std::unique_lock<std::mutex>& lock, uint32_t& value, std::string& error)
{
    // The ticket marks this job's place in the queue. Once served_ has passed it, its result is
    // waiting in reserved_, whichever job did the writing.
    const uint64_t ticket = nextTicket_++;
    while (ticket >= served_) {
        if (writing_) {
            // The wait releases the lock, and the loop tests the ticket again afterwards, so a
            // spurious wake-up or a batch that ended before this ticket does no harm.
            written_.wait(lock);
            continue;
        }
        // No write is under way: this job writes for itself and every job waiting.
        writing_ = true;
        // The file is read and written without the lock so that other jobs can take tickets
        // meanwhile. writing_ is already set, which keeps them from starting a second write.
        lock.unlock();
        const uint32_t saved = SavedCounter();
        lock.lock();
        counter_ = std::max(counter_, saved);
        // The end is read only after the lock is back, so jobs that came during the file read join
        // this batch. With served_ 5, nextTicket_ 8 and counter_ 100, tickets 5, 6 and 7 get 100,
        // 101 and 102, and 103 is saved.
        const uint64_t first = served_, end = nextTicket_;
        for (uint64_t t = first; t < end; ++t) {
            reserved_[t].value = counter_;
            // The counter moves on even when it cannot be saved: the value is then not
            // used, and never given again by this process either.
            counter_ = AdvanceCounter(counter_);
        }
        const uint32_t after = counter_;
        lock.unlock();
        std::string why;
        const bool ok = SaveCounter(after, why);
        lock.lock();
        // One write covers the whole batch, so its outcome applies to each ticket in it. Tickets
        // taken during the save are at or above end and wait for the next batch.
        for (uint64_t t = first; t < end; ++t) {
            reserved_[t].saved = ok;
            reserved_[t].error = why;
        }
        served_ = end;
        writing_ = false;
        // Every waiter must wake: those in the batch collect their values, and one of any others
        // becomes the next writer.
        written_.notify_all();
    }
    // Extracting removes the entry, so reserved_ does not grow with the numbers given.
    const auto mine = reserved_.extract(ticket);
    value = mine.mapped().value;
    if (!mine.mapped().saved)
        error = mine.mapped().error;
    return mine.mapped().saved;
}

std::string SerialNumberSource::NextDated(const SerialRequest& request, uint32_t counter)
{
    Clock& clock = clock_ ? *clock_ : StationClock();
    // The counter value stays the same on each round; only a new second changes the text.
    for (;;) {
        const std::time_t now = clock.Now();
        const std::tm local = LocalTime(now);
        std::string serial = SchemeOf(request.SNFormat) == SerialScheme::DateCode
                                 ? DateCodeSerial(local, request.SNLength, counter)
                                 : DateAndSlotSerial(local, request.Slot);
        if (!given_.contains(serial))
            return serial;
        // Take's lock is still held during this wait, so other requests wait too.
        while (clock.Now() == now)
            clock.SleepMs(kRetryPauseMs);
    }
}

bool SerialNumberSource::NextRandom(const SerialRequest& request, std::string& serial, std::string& error)
{
    // The callback can return only a number, so a generator failure is passed out through this
    // flag. The 0 lets RandomSerial finish, and its text is then discarded.
    bool drawn = true;
    const auto next15 = [&drawn]() -> uint16_t {
        std::array<unsigned char, 2> bytes{};
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            drawn = false;
            return 0;
        }
        // Bytes 0x34 and 0xF2 combine to 0xF234, and the mask leaves 0x7234.
        return static_cast<uint16_t>((bytes[0] | bytes[1] << 8) & 0x7FFF);
    };
    // SNLength 1 allows only 16 texts; once all are in given_, each draw repeats and the loop ends
    // in the error below.
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        serial = RandomSerial(request.SNLength, next15);
        if (!drawn) {
            error = "the system's random number generator failed (" +
                    std::to_string(ERR_get_error()) + ")";
            return false;
        }
        if (!given_.contains(serial))
            return true;
    }
    error = "every random number drawn was given before (SNLength " + std::to_string(request.SNLength) + ")";
    return false;
}

uint32_t SerialNumberSource::SavedCounter() const
{
    if (stationFile_.empty())
        return 0;
    const int saved = GetProfileInt(stationFile_, "CurrentSetting", "CurrentSN", 0);
    // A negative saved value counts as 0, as in the constructor, instead of turning into a huge
    // counter.
    return saved < 0 ? 0u : static_cast<uint32_t>(saved);
}

bool SerialNumberSource::SaveCounter(uint32_t value, std::string& error)
{
    // With no file the counter lives in memory only, and callers treat that as saved.
    if (stationFile_.empty())
        return true;
    std::string why;
    const bool saved = UpdateProfile(stationFile_, [value](IniDocument& doc) {
        doc.Set("CurrentSetting", "CurrentSN", std::to_string(value));
    }, &why);
    if (!saved)
        error = "CurrentSN could not be saved to " + stationFile_.string() + ": " + why;
    return saved;
}

} // namespace velmira
