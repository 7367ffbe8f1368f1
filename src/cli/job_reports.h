#pragma once
// The verdict and report of every production job of a run, taken the moment the job
// finishes (on the window thread, while the job waits for its finish notice): a disk
// pulled afterwards, or a second disk produced in the same slot, changes nothing of it.

#include <QMetaObject>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/station.h"

namespace velmira::cli {

// A slot's lines and record show a pass: result 0 on a pass colour, no failure image.
bool SlotPassed(const SlotJob& job, const SlotLines& lines);

struct FinishedJob {
    int slot = 0;
    bool passed = false;
    std::optional<std::filesystem::path> report;  // where its log was saved
};

class JobReports {
public:
    // With saveReports, each finished job's log is saved in `folder` at once, under a
    // name no other report holds (SaveNewReport).
    JobReports(Station& station, std::filesystem::path folder, bool saveReports);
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
    std::vector<FinishedJob> finished_;
    QMetaObject::Connection connection_;
};

} // namespace velmira::cli
