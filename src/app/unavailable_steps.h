#pragma once
// Stand-in for the disk layout while its layer is not part of this build: it fails
// clearly, with a log line that says what is missing, and never passes a disk.

#include "app/job_steps.h"

namespace velmira {

class UnavailableLayout final : public DiskLayout {
public:
    std::unique_ptr<DiskLayoutSession> Open(SlotJob& job, SlotResults& results) override;
};

} // namespace velmira
