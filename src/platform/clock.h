#pragma once
// Every pause and tick of the station goes through one Clock. Production uses the
// real clock; the simulator and the tests use a scaled clock, so long waits (the 8 s
// settle, the 3 s delayed start, the re-boot waits) run fast while keeping their
// order and their ratios.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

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

// Station time runs `scale` times faster than real time. With charging on,
// device time reported by the simulator is added to station time too.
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
    std::mutex mutex_;
    uint64_t chargedUs_ = 0;
};

// The station's one clock. Set once at start-up (before any worker runs);
// the default is the real clock.
Clock& StationClock();
void SetStationClock(std::shared_ptr<Clock> clock);

} // namespace velmira
