#pragma once
// The station runtime: the sixteen slot records and their logs, the launchers and
// their wait, and the job-finished notice on the window thread (the thread that runs
// this object's Qt event loop).

#include <QObject>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "app/production_job.h"
#include "results/error_texts.h"
#include "results/results.h"
#include "results/slot_board.h"

namespace velmira {

// Keys held when Start is pressed: Left Ctrl gives detail level 1, Left Shift with
// Left Ctrl level 2.
struct StartKeys {
    bool leftCtrl = false;
    bool leftShift = false;
};

class Station : public QObject, private JobFinishedNotifier {
    Q_OBJECT
public:
    explicit Station(QObject* parent = nullptr);
    ~Station() override;

    std::array<SlotJob, kSlotCount>& Jobs() { return jobs_; }
    SlotJob& Job(int slot) { return jobs_[slot]; }
    SlotBoard& Board() { return board_; }
    SlotResults& Results() { return results_; }
    ErrorTexts& Texts() { return texts_; }
    StationFlags& Flags() { return flags_; }
    JobContext& Context() { return context_; }
    JobDiskIdentities& Identities() { return identities_; }
    const ProductionSettings& Settings() const { return *context_.settings; }

    // The Force-CE routine from the controller folder (its image and, when it did not load,
    // the reason). Every production job sends it; until it is loaded they are refused,
    // with the reason on the slot and in its log. True when it is loaded.
    bool SetForceCeRoutine(std::span<const uint8_t> image, const std::string& problem);

    // Launchers. Both return only when no job runs any more, dispatching events meanwhile.
    void StartAll(StartKeys keys = {});
    void CleanAll();
    // Automatic start of one settled slot: DelayedProductionJob.
    bool AutoStart(int slot);
    // Sets the stop request.
    void Stop() { flags_.UserBreak = true; }

    // Whether a job runs on the slot as the window thread sees it: its bit is set, or
    // the job has cleared it but its finish notice has not been handled yet (a device
    // notice queued before that notice still belongs to the running job). Window
    // thread only.
    bool JobRunning(int slot) const;

    uint32_t StartTick() const { return startTick_; }
    uint32_t NowTick() const { return nowTick_; }

    // Called on the window thread for every finishing job, before that job's thread goes on.
    void SetJobFinishedHandler(std::function<void(int slot)> handler) { jobFinished_ = std::move(handler); }
    // Called on the window thread for every finishing job once the jobFinished handlers have
    // run (one of them may have saved the job's report: NoteReportFile), before the job's
    // thread goes on: the job's production record.
    using JobRecorder = std::function<void(int slot, const std::string& reportFile)>;
    void SetJobRecorder(JobRecorder recorder) { recorder_ = std::move(recorder); }
    // The report saved for the job that is finishing on the slot (window thread).
    void NoteReportFile(int slot, std::string path) { reportFile_[slot] = std::move(path); }
    // Called on the window thread at every pass of a launcher's wait.
    void SetWaitPassHandler(std::function<void()> handler) { waitPass_ = std::move(handler); }

signals:
    void jobFinished(int slot);

private:
    void NotifyJobFinished(int slot) override;
    void Launch(int slot, void (*body)(SlotJob&, JobContext&));
    void WaitForJobs(bool resetEmptySlots);
    void PrepareLaunch(int slot);
    // False, with the reason shown on the slot, when production jobs cannot run.
    bool ProductionPossible(int slot);
    void ResetEmptySlot(int slot);
    void JoinJobThread(int slot);
    void DrainJobThreads();

    std::array<SlotJob, kSlotCount> jobs_;
    std::array<SlotLog, kSlotCount> logs_;
    std::array<std::thread, kSlotCount> threads_;
    std::array<std::atomic<bool>, kSlotCount> threadEnded_{};
    std::array<bool, kSlotCount> finishPending_{};  // launched, finish not yet handled
    SlotBoard board_;
    ErrorTexts texts_;
    StationFlags flags_;
    SlotResults results_;
    JobDiskIdentities identities_;
    JobContext context_;
    uint32_t startTick_ = 0;
    uint32_t nowTick_ = 0;
    std::function<void(int)> jobFinished_;
    std::function<void()> waitPass_;
    JobRecorder recorder_;
    std::array<std::string, kSlotCount> reportFile_;
};

} // namespace velmira
