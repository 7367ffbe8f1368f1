#pragma once
// Every pause and tick of the station goes through one Clock. Production uses the
// real clock; the simulator and the tests use a scaled clock, so long waits (the 8 s
// settle, the 3 s delayed start, the re-boot waits) run fast while keeping their
// order and their ratios.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace velmira {

class Clock {
public:
    virtual ~Clock() = default;
    // Pauses the calling thread for ms station milliseconds.
    virtual void SleepMs(uint32_t ms) = 0;
    // Milliseconds since an arbitrary origin, wrapping at 2^32 like a tick counter.
    virtual uint32_t TickCount() = 0;
    // Station wall time (seconds since the epoch).
    virtual std::time_t Now() = 0;
    // Time a simulated device spends on a command. The real clock ignores it;
    // a scaled clock can add it to its station time when asked to.
    virtual void ChargeDeviceTime(uint64_t /*us*/) {}
    // Host work that a real station does in no time worth counting, such as a volume
    // notice waiting in the queue of the window thread, may hold station time while it
    // lasts. The real clock ignores holds. A scaled clock stands still while a hold is
    // taken, for at most a set real time each time, so a notice that is never handled
    // cannot stop the station. A pause of the handler (the thread that will end the hold)
    // lets the clock run on by that pause and no further, so the handler never waits for
    // itself and the world it waits for moves on as long as it asked. Holds nest; every
    // HoldTime() needs its ReleaseTime().
    virtual void HoldTime(std::thread::id /*handler*/) {}
    virtual void ReleaseTime() {}
};

// A hold of StationClock() for the given handler thread, ended when the last copy of the
// result is dropped (a queued callback that carries it ends it when it runs or is
// discarded).
std::shared_ptr<void> HoldStationTime(std::thread::id handler);

class RealClock final : public Clock {
public:
    RealClock();
    void SleepMs(uint32_t ms) override;
    uint32_t TickCount() override;
    std::time_t Now() override;

private:
    std::chrono::steady_clock::time_point origin_;
};

// Station time runs `scale` times faster than real time. With charging on, the
// device time a simulated disk reports for a command is added to the station time of
// the thread that sent it: each job thread sees its own disk's time, as on a station
// where sixteen real disks work in parallel, and the window thread sees none.
class ScaledClock final : public Clock {
public:
    static constexpr int64_t kMaxHoldMs = 5000;

    // maxHoldMs: how long (real time) one hold may stop the clock.
    explicit ScaledClock(double scale, bool chargeDeviceTime = false, int64_t maxHoldMs = kMaxHoldMs);
    void SleepMs(uint32_t ms) override;
    uint32_t TickCount() override;
    std::time_t Now() override;
    void ChargeDeviceTime(uint64_t us) override;
    void HoldTime(std::thread::id handler) override;
    void ReleaseTime() override;

    double Scale() const { return scale_; }
    // Station milliseconds since the clock was made.
    uint64_t ElapsedMs();

private:
    double scale_;
    bool charge_;
    std::chrono::steady_clock::time_point origin_;
    std::time_t wallOrigin_;
    uint64_t ChargedUs() const;
    uint64_t id_;  // tells this clock's charges from those of an earlier clock

    // Real nanoseconds since the clock was made, less the time it stood still. While a
    // hold is taken the running time may go no further than limitNs_: the point where
    // the hold began, or the end of the pause its handler is sleeping. Readers take no
    // lock: a holder changes the two values between two steps of holdSeq_ (odd while it
    // writes), and a reader that saw the sequence move reads again.
    int64_t RunningNs();
    int64_t RealNs() const;
    // How long the clock has stood still at limitNs when freeNs of running time have
    // passed without the current standing, at most maxHoldNs_.
    int64_t StoodNs(int64_t freeNs, int64_t limitNs) const;
    void ApplyHoldsLocked();  // folds the time stood still so far and sets the new limit
    int64_t maxHoldNs_;
    std::mutex holdMutex_;
    int holds_ = 0;                 // under holdMutex_
    bool handlerSleeping_ = false;  // under holdMutex_
    int64_t handlerUntilNs_ = 0;    // under holdMutex_: the running time its pause ends at
    std::atomic<std::thread::id> handler_{};
    std::atomic<uint64_t> holdSeq_{0};
    std::atomic<int64_t> heldNs_{0};  // real time stood still, up to the last change
    std::atomic<int64_t> limitNs_{INT64_MAX};
};

// The station's one clock. Set at start-up (before any worker runs); the default is the
// real clock. A clock that is replaced stays alive until the process ends, so a
// reference taken from StationClock() never dangles.
Clock& StationClock();
void SetStationClock(std::shared_ptr<Clock> clock);

} // namespace velmira
