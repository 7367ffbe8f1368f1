#pragma once
// The local queue of records not yet in the database: files in a folder of the working
// folder, each holding the records of jobs that finished together, written whole or not at
// all (temporary file, flush, rename), so a record taken into the queue survives a crash,
// a killed database and a restart. A file is removed only once the database holds its
// records.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "records/job_record.h"

namespace velmira::records {

inline constexpr const char* kRecordQueueFolder = "RecordQueue";

class RecordQueue {
public:
    explicit RecordQueue(std::filesystem::path folder);

    const std::filesystem::path& Folder() const { return folder_; }

    // Writes one file with the records. False with the reason when it cannot be written.
    bool Put(std::span<const JobRecord> records, std::string* error);

    struct Entry {
        std::filesystem::path file;
        std::vector<JobRecord> records;
    };
    // The records waiting, oldest first. A file that holds no record is renamed to
    // "<name>.bad" (kept for a person to look at) and its problem added to `problems`.
    std::vector<Entry> Pending(std::vector<std::string>* problems = nullptr) const;
    // The number of records waiting.
    int Count() const;
    bool Remove(const Entry& entry, std::string* error);

private:
    std::filesystem::path folder_;
};

} // namespace velmira::records
