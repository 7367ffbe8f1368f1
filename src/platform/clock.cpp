#include "platform/clock.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velmira {

namespace {
// Device time charged by the calling thread, for one clock at a time.
struct ThreadCharge {
    uint64_t clock = 0;
    uint64_t us = 0;
};
thread_local ThreadCharge t_charge;
std::atomic<uint64_t> g_nextClockId{1};
} // namespace


RealClock::RealClock() : origin_(std::chrono::steady_clock::now()) {}

void RealClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t RealClock::TickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin_);
    return static_cast<uint32_t>(ms.count());
}

std::time_t RealClock::Now() { return std::time(nullptr); }

ScaledClock::ScaledClock(double scale, bool chargeDeviceTime)
    : scale_(scale > 0 ? scale : 1.0), charge_(chargeDeviceTime), origin_(std::chrono::steady_clock::now()),
      wallOrigin_(std::time(nullptr)), id_(g_nextClockId++)
{
}

uint64_t ScaledClock::ChargedUs() const { return t_charge.clock == id_ ? t_charge.us : 0; }

uint64_t ScaledClock::ElapsedMs()
{
    auto real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_).count();
    return static_cast<uint64_t>(real * scale_) + ChargedUs() / 1000;
}

void ScaledClock::SleepMs(uint32_t ms)
{
    auto real = std::chrono::duration<double, std::milli>(ms / scale_);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(real));
}

uint32_t ScaledClock::TickCount() { return static_cast<uint32_t>(ElapsedMs()); }

std::time_t ScaledClock::Now() { return wallOrigin_ + static_cast<std::time_t>(ElapsedMs() / 1000); }

void ScaledClock::ChargeDeviceTime(uint64_t us)
{
    if (!charge_)
        return;
    if (t_charge.clock != id_)
        t_charge = ThreadCharge{id_, 0};
    t_charge.us += us;
}

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;
// Every clock replaced so far. StationClock() hands out references, and a thread may be
// inside a call on one (a timer's sleep) when another clock is set, so none is freed.
std::vector<std::shared_ptr<Clock>> g_replacedClocks;
// The clock now, read without the lock (every command and every tick asks for it, from
// every job thread); null until a clock is set or the real clock is made on first use.
std::atomic<Clock*> g_current{nullptr};
} // namespace

Clock& StationClock()
{
    if (Clock* clock = g_current.load(std::memory_order_acquire))
        return *clock;
    std::lock_guard lock(g_clockMutex);
    if (!g_clock) {
        g_clock = std::make_shared<RealClock>();
        g_current.store(g_clock.get(), std::memory_order_release);
    }
    return *g_clock;
}

void SetStationClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(g_clockMutex);
    if (g_clock)
        g_replacedClocks.push_back(std::move(g_clock));
    g_clock = std::move(clock);
    g_current.store(g_clock.get(), std::memory_order_release);
}

} // namespace velmira
