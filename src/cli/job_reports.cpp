/*
 * Judges each job while its jobFinished signal is being handled and keeps the outcome by value, so
 * later questions about the run read finished_ and not the station.
 */
#include "cli/job_reports.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "results/report_file.h"

namespace velmira::cli {

JobReports::JobReports(Station& station, std::filesystem::path folder, bool saveReports, JobVerdict verdict)
    : station_(station), folder_(std::move(folder)), saveReports_(saveReports), verdict_(verdict)
{
    // With the station as context object the connection ends when the station does. The lambda
    // holds this, so the destructor has to disconnect in case the station lives longer.
    connection_ = QObject::connect(&station_, &Station::jobFinished, &station_, [this](int slot) { OnJobFinished(slot); });
}

JobReports::~JobReports() { QObject::disconnect(connection_); }

void JobReports::OnJobFinished(int slot)
{
    SlotJob& job = station_.Job(slot);
    FinishedJob done;
    done.slot = slot;
    done.passed = verdict_(job, station_.Board().Snapshot(slot));
    const std::string log = job.Log->Text();
    if (saveReports_ && !log.empty()) {
        std::string error;
        // A failed save leaves done.report empty and is told on stderr; the verdict stands and the
        // job is still added below.
        done.report = SaveNewReport(folder_, StationClock().Now(), slot, log, &error);
        if (!done.report)
            std::fprintf(stderr, "velmira-cli: cannot write the report of slot %d: %s\n", slot + 1, error.c_str());
        else
            station_.NoteReportFile(slot, done.report->filename().string());
    }
    finished_.push_back(std::move(done));
}

// Counts jobs, not slots: two disks passed in one slot count as 2.
int JobReports::Passed() const
{
    return static_cast<int>(std::count_if(finished_.begin(), finished_.end(), [](const FinishedJob& j) { return j.passed; }));
}

bool JobReports::AnyJobOn(int slot) const
{
    return std::any_of(finished_.begin(), finished_.end(), [slot](const FinishedJob& j) { return j.slot == slot; });
}

} // namespace velmira::cli
