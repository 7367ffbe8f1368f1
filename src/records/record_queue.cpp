/*
 * Keeps batches of job records as files in one folder, one file per batch. Put encodes a batch
 * under a name that sorts by time; Pending lists the folder, sorts by name and decodes, so batches
 * come back in the order they were put. The object holds only the folder's path, so each call sees
 * the disk as it is now.
 */
#include "records/record_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/atomic_file.h"
#include "records/record_fields.h"

namespace velmira::records {

namespace {

// Pending reads only names that end in this, so a file renamed to end in ".bad" is not picked up
// again.
constexpr const char* kSuffix = ".rec";

bool IsRecordFile(const std::filesystem::directory_entry& e)
{
    // The error code keeps a file that vanishes during the listing from throwing; it just counts
    // as no record file.
    std::error_code ec;
    return e.is_regular_file(ec) && e.path().extension() == kSuffix;
}

// Names sort in the order the records were taken: nanoseconds, then a sequence number.
std::string FileName(const JobRecord& first)
{
    static std::atomic<unsigned> sequence{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char name[96];
    // Zero padding to 20 digits makes text order equal number order. The sequence number separates
    // names made in the same nanosecond, and the id is cut to 32 characters, so the longest name,
    // 64 characters, fits the buffer.
    std::snprintf(name, sizeof name, "%020lld-%06u-%.32s%s",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                  sequence.fetch_add(1) % 1000000u, first.id.c_str(), kSuffix);
    return name;
}

} // namespace

RecordQueue::RecordQueue(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool RecordQueue::Put(std::span<const JobRecord> records, std::string* error)
{
    // The file is named after the first record, so an empty batch must stop here; it writes
    // nothing and succeeds.
    if (records.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        if (error)
            *error = "cannot make the record queue " + folder_.string() + ": " + ec.message();
        return false;
    }
    return ReplaceFileAtomically(folder_ / FileName(records.front()), EncodeRecords(records), error);
}

std::vector<RecordQueue::Entry> RecordQueue::Pending(std::vector<std::string>* problems) const
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A folder that does not exist yet gives an empty listing, hence no entries and no problem.
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec))
        if (IsRecordFile(e))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Entry> entries;
    for (const auto& file : files) {
        std::string why;
        const std::optional<std::string> text = ReadWholeFile(file, &why);
        std::optional<std::vector<JobRecord>> records;
        if (text)
            records = DecodeRecords(*text, &why);
        if (!records) {
            // Another process of the same folder may just have taken it.
            if (!std::filesystem::exists(file, ec))
                continue;
            std::filesystem::path bad = file;
            bad += ".bad";
            std::filesystem::rename(file, bad, ec);
            if (problems)
                problems->push_back("the queue file " + file.filename().string() + " is unreadable (" + why +
                                    "); kept as " + bad.filename().string());
            continue;
        }
        entries.push_back({file, std::move(*records)});
    }
    return entries;
}

int RecordQueue::Count() const
{
    // Counts records, not files: files of 3 and 1 records give 4. Each call decodes the whole
    // queue and, through Pending, also renames unreadable files.
    int n = 0;
    for (const Entry& e : Pending())
        n += static_cast<int>(e.records.size());
    return n;
}

bool RecordQueue::Remove(const Entry& entry, std::string* error)
{
    std::error_code ec;
    // remove returns false without an error when the file is already gone, which counts as
    // removed.
    if (std::filesystem::remove(entry.file, ec) || !ec)
        return true;
    if (error)
        *error = "cannot remove the queue file " + entry.file.string() + ": " + ec.message();
    return false;
}

} // namespace velmira::records
