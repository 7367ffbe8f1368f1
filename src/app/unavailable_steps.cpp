/*
 * Gives each job a layout session in which every request fails with the same error code, while the
 * reason goes to the job's log once per session.
 */
#include "app/unavailable_steps.h"

#include "results/results.h"

namespace velmira {

namespace {

class UnavailableSession final : public DiskLayoutSession {
public:
    explicit UnavailableSession(SlotLog* log) : log_(log) {}
    bool CreatePartitions(const UnitPlan&) override { return Fail(); }
    bool CreateTwoDisks(const UnitPlan&) override { return Fail(); }
    bool SetPasswordHint(const std::string&) override { return Fail(); }
    bool SetPasswordHints(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return Fail();
    }
    int ErrorCode() const override { return kResultNotAvailable; }

private:
    // Sets noted_ even when there is no log, and returns false on every call.
    bool Fail()
    {
        if (log_ && !noted_)
            log_->Append("   ### Err: The disk layout is not available in this build.\r\n");
        noted_ = true;
        return false;
    }
    // Borrowed from the job, so it must outlive the session; null means no line is written.
    SlotLog* log_;
    bool noted_ = false;
};

} // namespace

std::unique_ptr<DiskLayoutSession> UnavailableLayout::Open(SlotJob& job, SlotResults&)
{
    return std::make_unique<UnavailableSession>(job.Log);
}

} // namespace velmira
