/*
 * Decides success from the job's result code together with what its slot shows, so both have to be
 * read before the slot's lines are reset.
 */
#include "app/job_verdict.h"

#include "results/colours.h"

namespace velmira {

bool SlotPassed(const SlotJob& job, const SlotLines& lines)
{
    return job.ResultCode == kResultPassed && lines.summaryImage != kImageFailed &&
           (lines.statusBackground == colours::kPassGreen || lines.statusBackground == colours::kPassLightBlue);
}

bool SlotCleaned(const SlotJob& job, const SlotLines& lines)
{
    // Compared letter for letter, so this text must stay identical to the line shown when an
    // erase-all ends.
    return job.ResultCode == kResultPassed && lines.summaryImage != kImageFailed &&
           lines.statusText == "100 % - Erase All(Done) ...";
}

} // namespace velmira
