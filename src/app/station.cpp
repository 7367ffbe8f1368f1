/*
 * Runs each slot's job on a thread of its own and brings its end back to the window thread. A
 * launcher picks the slots, PrepareLaunch marks them running, Launch starts the threads, and
 * WaitForJobs serves events until no job is busy and then joins. A finishing job blocks until the
 * window thread has handled its notice, so code that waits for a job here must keep serving
 * events. AutoStart does not wait; its thread is joined by a later launch on the slot, a
 * launcher's wait or the destructor.
 */
#include "app/station.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "app/serve_events.h"
#include "device/scsi_commands.h"
#include "platform/clock.h"

namespace velmira {

Station::Station(QObject* parent) : QObject(parent), results_(board_, texts_, flags_)
{
    for (int i = 0; i < kSlotCount; ++i) {
        jobs_[i].SlotIndex = static_cast<uint8_t>(i);
        jobs_[i].Log = &logs_[i];
    }
    results_.SetNotifier(this);
    context_.results = &results_;
    context_.flags = &flags_;
    context_.identities = &identities_;
}

Station::~Station()
{
    flags_.UserBreak = true;
    DrainJobThreads();
}

void Station::NotifyJobFinished(int slot)
{
    // The pending mark falls first, so the handlers no longer see the slot as held by it.
    const auto handle = [this, slot] {
        finishPending_[slot] = false;
        if (jobFinished_)
            jobFinished_(slot);
        emit jobFinished(slot);
        if (recorder_)
            recorder_(slot, reportFile_[slot]);
        // Emptied after the recorder has read it, or the slot's next job would be recorded with
        // this path.
        reportFile_[slot].clear();
    };
    // A blocking queued call to the thread it is made from would deadlock, hence the direct call.
    if (QThread::currentThread() == thread())
        handle();
    else
        QMetaObject::invokeMethod(this, handle, Qt::BlockingQueuedConnection);
}

bool Station::JobRunning(int slot) const
{
    return slot >= 0 && slot < kSlotCount && (flags_.IsRunning(slot) || finishPending_[slot]);
}

void Station::Launch(int slot, void (*body)(SlotJob&, JobContext&))
{
    // Assigning to a std::thread that is still joinable terminates the program, so the slot's
    // previous thread is joined first.
    JoinJobThread(slot);
    // Cleared before the thread exists; afterwards it could overwrite the mark of a job that ended
    // quickly.
    threadEnded_[slot] = false;
    threads_[slot] = std::thread([this, slot, body] {
        body(jobs_[slot], context_);
        threadEnded_[slot] = true;
    });
}

void Station::PrepareLaunch(int slot)
{
    // Set here and not in the new thread, so the wait that follows already finds the station busy.
    flags_.SetRunning(slot);
    finishPending_[slot] = true;
    logs_[slot].Clear();
    board_.SetSummaryImage(slot, kImageInWork);
    jobs_[slot].SortingDone = 1;
}

bool Station::SetForceCeRoutine(std::span<const uint8_t> image, const std::string& problem)
{
    // The size alone decides; the problem text counts only on a mismatch. An empty image without a
    // text is reported as having 0 bytes, so a failed load never leaves forceCeProblem empty,
    // which ProductionPossible relies on.
    if (image.size() == context_.forceCeRoutine.size()) {
        std::copy(image.begin(), image.end(), context_.forceCeRoutine.begin());
        context_.forceCeProblem.clear();
        return true;
    }
    context_.forceCeRoutine.fill(0);
    context_.forceCeProblem = !problem.empty() ? problem
                                               : "the Force-CE routine has " + std::to_string(image.size()) +
                                                     " bytes, " + std::to_string(context_.forceCeRoutine.size()) +
                                                     " expected";
    return false;
}

bool Station::ProductionPossible(int slot)
{
    if (context_.forceCeProblem.empty())
        return true;
    // Without its routine the controller would be handed a page of zeros to run.
    const std::string reason = "Controller file " + context_.forceCeProblem;
    // Both callers turn away a slot with its running bit set beforehand, so this does not wipe the
    // log of a job at work.
    logs_[slot].Clear();
    results_.LogAppend(jobs_[slot], "   ### Error: " + reason + ".\r\n");
    results_.ShowSlotFailure(slot, reason);
    return false;
}

void Station::StartAll(StartKeys keys)
{
    // Left Shift alone changes nothing, and without Left Ctrl the earlier level stays.
    if (keys.leftCtrl)
        flags_.DetailLogLevel = keys.leftShift ? 2 : 1;
    startTick_ = nowTick_ = StationClock().TickCount();
    flags_.UserBreak = false;
    for (int s = 0; s < kSlotCount; ++s) {
        SlotJob& job = jobs_[s];
        if (job.Device == kNoDevice || job.ResultCode == kResultFlashNotFound || job.ResultCode == kResultNotSupported)
            continue;
        if (flags_.IsRunning(s))
            continue;  // an automatic start is already producing it
        if (!ProductionPossible(s))
            continue;
        PrepareLaunch(s);
        board_.SetStatusColours(s, colours::kBlack, colours::kWindow);
        board_.SetSummaryColours(s, colours::kBlack, colours::kWindow);
        job.ResultCode = kResultPassed;
        Launch(s, &ProductionJob);
    }
    // With the setting at 0 a removal leaves the old lines in grey, so the wait empties those
    // slots.
    WaitForJobs(context_.settings && context_.settings->CleanDataOnRemoveDevice == 0);
}

void Station::CleanAll()
{
    flags_.DetailLogLevel = 0;
    startTick_ = nowTick_ = StationClock().TickCount();
    flags_.UserBreak = false;
    const std::string vendor = context_.settings ? context_.settings->VendorName.str() : std::string();
    for (int s = 0; s < kSlotCount; ++s) {
        SlotJob& job = jobs_[s];
        const DeviceHandle device = job.Device;
        if (device == kNoDevice || flags_.IsRunning(s))
            continue;
        job.FirmwareVersion = ReadFirmwareVersion(device, vendor);
        const uint8_t v = job.FirmwareVersion;
        // Version 0 is let through as well as 0xA0 to 0xAF; 0xB0, for example, is skipped but
        // stays recorded in the job.
        if (!(v == 0 || (v >= 0xA0 && v <= 0xAF)))
            continue;
        if (job.ResultCode == kResultFlashNotFound || job.ResultCode == kResultNotSupported)
            continue;
        job.ResultCode = kResultPassed;
        PrepareLaunch(s);
        Launch(s, &CleanJob);
    }
    WaitForJobs(false);
}

bool Station::AutoStart(int slot)
{
    // ProductionPossible comes last because it writes its refusal to the slot.
    if (slot < 0 || slot >= kSlotCount || flags_.IsRunning(slot) || !ProductionPossible(slot))
        return false;
    PrepareLaunch(slot);
    Launch(slot, &DelayedProductionJob);
    return true;
}

void Station::ResetEmptySlot(int s)
{
    SlotJob& job = jobs_[s];
    job.ResultCode = kResultPassed;
    job.PageKB = job.BlockKB = 0;
    job.MPDigits = {};
    job.BinNumber = 0;
    board_.Clear(s);
    logs_[s].Clear();
}

namespace {

// A pause of the launch wait that keeps the window responsive: events are served every
// 10 station ms (10 ms on the real clock) instead of once after the whole pause.
void PauseServingEvents(uint32_t ms)
{
    Clock& clock = StationClock();
    const uint32_t begin = clock.TickCount();
    // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32.
    // The last sleep is cut to what remains, 5 ms at 95 of 100.
    for (uint32_t elapsed = 0; elapsed < ms; elapsed = clock.TickCount() - begin) {
        clock.SleepMs(std::min<uint32_t>(ms - elapsed, 10));
        QCoreApplication::processEvents();
    }
}

} // namespace

void Station::WaitForJobs(bool resetEmptySlots)
{
    // At least one pass, also when every job has already ended (or none was launched).
    do {
        PauseServingEvents(100);
        nowTick_ = StationClock().TickCount();
        // A running job's disk may be away for its controller restart, so a missing device alone
        // does not make the slot empty.
        if (resetEmptySlots)
            for (int s = 0; s < kSlotCount; ++s)
                if (jobs_[s].Device == kNoDevice && !JobRunning(s))
                    ResetEmptySlot(s);
        QCoreApplication::processEvents();
        if (waitPass_)
            waitPass_();
    } while (flags_.Busy());
    // Busy can turn false while a finish notice is still queued; the drain serves it before
    // joining.
    DrainJobThreads();
}

void Station::JoinJobThread(int slot)
{
    // A finishing job's last act waits for the window thread to hear of it, so the
    // window thread keeps serving events until the thread has ended.
    if (!threads_[slot].joinable())
        return;
    ServeEventsUntil([&] { return threadEnded_[slot].load(); }, 1);
    threads_[slot].join();
}

void Station::DrainJobThreads()
{
    for (int s = 0; s < kSlotCount; ++s)
        JoinJobThread(s);
}

} // namespace velmira
