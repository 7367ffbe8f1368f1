#pragma once
// The results layer: the slot's log, its two lines, the verdict and the end-of-job
// notice. Callable from job threads and the window thread; each slot is used by one
// job thread at a time.

#include <cstdint>
#include <functional>
#include <string>

#include "results/colours.h"
#include "results/error_texts.h"
#include "results/slot_board.h"
#include "results/slot_job.h"

namespace velmira {

// Delivers the job-finished notice to the window thread and returns only after the
// window thread has handled it.
class JobFinishedNotifier {
public:
    virtual ~JobFinishedNotifier() = default;
    virtual void NotifyJobFinished(int slot) = 0;
};

class SlotResults {
public:
    SlotResults(SlotBoard& board, const ErrorTexts& texts, StationFlags& flags)
        : board_(board), texts_(texts), flags_(flags)
    {
    }

    void SetNotifier(JobFinishedNotifier* notifier) { notifier_ = notifier; }
    SlotBoard& Board() { return board_; }
    const ErrorTexts& Texts() const { return texts_; }

    // Log.
    void LogAppend(SlotJob& job, const std::string& text);
    void LogPrintf(SlotJob& job, const char* format, long a = -1, long b = -1, long c = -1, long d = -1, long e = -1);

    // Slot lines.
    void SetStatusText(int slot, const std::string& text) { board_.SetStatusText(slot, text); }
    void SetStatusColours(int slot, Rgb text, Rgb background) { board_.SetStatusColours(slot, text, background); }
    void SetProgressBar(int slot, bool visible, Rgb colour) { board_.SetProgressBar(slot, visible, colour); }
    // "%d %% - %s" and the bar's percent.
    void SetSlotProgress(int slot, int percent, const std::string& text);
    void SetSummaryText(int slot, int column, const std::string& text) { board_.SetSummaryText(slot, column, text); }
    void SetSummaryColours(int slot, Rgb text, Rgb background) { board_.SetSummaryColours(slot, text, background); }
    void SetSummaryImage(int slot, int image) { board_.SetSummaryImage(slot, image); }
    // Image 6, both lines white on red, bar hidden, status text = text.
    void ShowSlotFailure(int slot, const std::string& text);

    // The verdict: the failure text, ResultCode, and the result indications on the disk.
    void SetJobResult(SlotJob& job, bool failed, uint8_t code);
    // Clears the slot's running bit and tells the window thread, waiting for it.
    void FinishJob(int slot);

private:
    SlotBoard& board_;
    const ErrorTexts& texts_;
    StationFlags& flags_;
    JobFinishedNotifier* notifier_ = nullptr;
};

} // namespace velmira
