#pragma once
// Every pause and tick of the station goes through one Clock. Production uses the
// real clock; the simulator and the tests use a scaled clock, so long waits (the 8 s
// settle, the 3 s delayed start, the re-boot waits) run fast while keeping their
// order and their ratios.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>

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
};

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
    explicit ScaledClock(double scale, bool chargeDeviceTime = false);
    void SleepMs(uint32_t ms) override;
    uint32_t TickCount() override;
    std::time_t Now() override;
    void ChargeDeviceTime(uint64_t us) override;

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
};

// The station's one clock. Set at start-up (before any worker runs); the default is the
// real clock. A clock that is replaced stays alive until the process ends, so a
// reference taken from StationClock() never dangles.
Clock& StationClock();
void SetStationClock(std::shared_ptr<Clock> clock);

} // namespace velmira
