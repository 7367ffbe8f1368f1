#pragma once
// The verdict and report of every job of a run, taken the moment the job
// finishes (on the window thread, while the job waits for its finish notice): a disk
// pulled afterwards, or a second disk produced in the same slot, changes nothing of it.

#include <QMetaObject>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/job_verdict.h"
#include "app/station.h"

namespace velmira::cli {

// Whether a finished job's record and lines show success.
using JobVerdict = bool (*)(const SlotJob& job, const SlotLines& lines);
using velmira::SlotCleaned;
using velmira::SlotPassed;

struct FinishedJob {
    int slot = 0;
    bool passed = false;
    std::optional<std::filesystem::path> report;  // where its log was saved
};

class JobReports {
public:
    // Each finished job is judged by `verdict`; with saveReports its log is saved in
    // `folder` at once, under a name no other report holds (SaveNewReport).
    JobReports(Station& station, std::filesystem::path folder, bool saveReports, JobVerdict verdict);
    ~JobReports();
    JobReports(const JobReports&) = delete;
    JobReports& operator=(const JobReports&) = delete;

    const std::vector<FinishedJob>& Finished() const { return finished_; }
    int Passed() const;
    // Whether a job of this run finished on the slot.
    bool AnyJobOn(int slot) const;

private:
    void OnJobFinished(int slot);

    Station& station_;
    std::filesystem::path folder_;
    bool saveReports_;
    JobVerdict verdict_;
    std::vector<FinishedJob> finished_;
    QMetaObject::Connection connection_;
};

} // namespace velmira::cli
