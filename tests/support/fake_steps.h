/*
 * Returns preset results for the format and layout steps and records what they were asked to do. A
 * test sets outcomes, failure counts and callbacks, runs its jobs, then checks the counters and
 * records. The layout hands out a session for each Open; a session holds just a reference to its
 * layout, so the layout must outlive it. Callbacks run while the fake's lock is held.
 */
#pragma once
// Scripted stand-ins for the low-level format and the disk layout.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/job_steps.h"
#include "results/results.h"

namespace velmira::test {

class FakeFormatter : public LowLevelFormatter {
public:
    FormatOutcome outcome{true, kResultPassed, 1, 0, 0};
    EraseOutcome erase{true, kResultPassed};
    std::function<void(const DriveSetup&)> onFormat;
    // Jobs of several slots call one formatter at once.
    std::atomic<int> formats{0}, erases{0};
    // The setup of the latest Format or EraseAll, whichever slot it came from; the lock keeps two
    // slots from writing it at once.
    DriveSetup last;
    std::mutex mutex;

    FormatOutcome Format(const DriveSetup& setup) override
    {
        ++formats;
        std::lock_guard lock(mutex);
        last = setup;
        // The count and `last` already include this format, and `outcome` is copied afterwards, so
        // the callback can still change the result. It must not call Format or EraseAll on this
        // object, whose plain mutex is held.
        if (onFormat)
            onFormat(setup);
        return outcome;
    }
    EraseOutcome EraseAll(const DriveSetup& setup) override
    {
        ++erases;
        std::lock_guard lock(mutex);
        last = setup;
        return erase;
    }
};

// One record serves four calls, told apart by `what`: "partitions", "two", "hint" and "hints".
// Fields a call has no value for stay zero or empty.
struct LayoutCall {
    std::string what;
    uint32_t capacity = 0, cdSectors = 0, second = 0;
    std::string folder1, folder2, iso, hint;
    UnitPlan plan;  // the whole plan of a layout call
};

class FakeLayout : public DiskLayout {
public:
    // The number of layout calls that fail first, counted over all sessions together.
    int failuresBeforeSuccess = 0;  // CreatePartitions / CreateTwoDisks
    int hintFailures = 0;
    int errorCode = kResultNoRoom;
    std::function<void()> onLayout;  // runs in every CreatePartitions / CreateTwoDisks
    std::vector<LayoutCall> calls;
    // The two are equal once every session has been destroyed; a difference means one is still
    // held.
    int sessions = 0, sessionsClosed = 0;
    // Jobs of several slots share the fake: every member above is changed under this lock.
    std::recursive_mutex mutex;

    // For a thread that watches while jobs run.
    std::size_t CallCount()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }

    std::unique_ptr<DiskLayoutSession> Open(SlotJob&, SlotResults&) override
    {
        std::lock_guard lock(mutex);
        ++sessions;
        return std::make_unique<Session>(*this);
    }

private:
    struct Session : DiskLayoutSession {
        explicit Session(FakeLayout& o) : owner(o) {}
        ~Session() override
        {
            std::lock_guard lock(owner.mutex);
            ++owner.sessionsClosed;
        }
        bool Layout(LayoutCall call)
        {
            std::lock_guard lock(owner.mutex);
            owner.calls.push_back(std::move(call));
            // The call is already in the list here. The mutex is recursive so that this callback
            // can call CallCount or open a session on the same thread.
            if (owner.onLayout)
                owner.onLayout();
            // The old value is tested, then lowered: starting from 2, the calls see 2 and 1 and
            // fail, see 0 and succeed, and go on succeeding below zero.
            return owner.failuresBeforeSuccess-- <= 0;
        }
        bool CreatePartitions(const UnitPlan& plan) override
        {
            return Layout({"partitions", plan.capacity, plan.cdSectors, plan.SecureSectors(), plan.publicFolder,
                           plan.secondFolder, plan.isoPath, plan.securePasswordHint, plan});
        }
        bool CreateTwoDisks(const UnitPlan& plan) override
        {
            // There is no CD area here, so its size is 0, and the second size is taken from
            // secondSectors rather than SecureSectors().
            return Layout({"two", plan.capacity, 0, plan.secondSectors, plan.publicFolder, plan.secondFolder, "", "",
                           plan});
        }
        bool SetPasswordHint(const std::string& hint) override
        {
            std::lock_guard lock(owner.mutex);
            owner.calls.push_back({"hint", 0, 0, 0, "", "", "", hint});
            // SetPasswordHints counts down the same number, so failures are shared between the two
            // hint calls.
            return owner.hintFailures-- <= 0;
        }
        bool SetPasswordHints(const std::string& h, const std::string&, const std::string&,
                              const std::string&) override
        {
            std::lock_guard lock(owner.mutex);
            // Just the first of the four hints is recorded.
            owner.calls.push_back({"hints", 0, 0, 0, "", "", "", h});
            return owner.hintFailures-- <= 0;
        }
        // Gives the preset code even after a call that succeeded, so it means something only after
        // a failure.
        int ErrorCode() const override { return owner.errorCode; }
        FakeLayout& owner;
    };
};

} // namespace velmira::test
