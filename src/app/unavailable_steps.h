#pragma once
// Stand-ins for steps whose layer is not part of this build. Each fails clearly, with
// a log line that says what is missing, and never passes a disk.

#include "app/job_steps.h"

namespace velmira {

inline constexpr uint8_t kResultStepUnavailable = 2;

class UnavailableFormatter final : public LowLevelFormatter {
public:
    FormatOutcome Format(const DriveSetup& setup) override;
    EraseOutcome EraseAll(const DriveSetup& setup) override;
};

class UnavailableLayout final : public DiskLayout {
public:
    std::unique_ptr<DiskLayoutSession> Open(SlotJob& job, SlotResults& results) override;
};

} // namespace velmira
