#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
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

ScaledClock::ScaledClock(double scale, bool chargeDeviceTime, int64_t maxHoldMs)
    : scale_(scale > 0 ? scale : 1.0), charge_(chargeDeviceTime), origin_(std::chrono::steady_clock::now()),
      wallOrigin_(std::time(nullptr)), id_(g_nextClockId++), maxHoldNs_(std::max<int64_t>(maxHoldMs, 0) * 1'000'000)
{
}

uint64_t ScaledClock::ChargedUs() const { return t_charge.clock == id_ ? t_charge.us : 0; }

int64_t ScaledClock::RealNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
}

int64_t ScaledClock::StoodNs(int64_t freeNs, int64_t limitNs) const
{
    return std::min(std::max<int64_t>(freeNs - limitNs, 0), maxHoldNs_);
}

int64_t ScaledClock::RunningNs()
{
    for (;;) {
        // Sequentially consistent loads and stores keep the two values and the sequence
        // in one order without fences (which ThreadSanitizer does not model).
        const uint64_t seq = holdSeq_.load();
        if (seq & 1) {
            std::this_thread::yield();
            continue;
        }
        const int64_t held = heldNs_.load();
        const int64_t limit = limitNs_.load();
        if (holdSeq_.load() != seq)
            continue;
        const int64_t free = RealNs() - held;
        return free - StoodNs(free, limit);
    }
}

uint64_t ScaledClock::ElapsedMs()
{
    return static_cast<uint64_t>(static_cast<double>(RunningNs()) / 1e6 * scale_) + ChargedUs() / 1000;
}

void ScaledClock::SleepMs(uint32_t ms)
{
    // Until the station time has moved on by ms; a hold lengthens it. The handler of the
    // holds (also one that became it while asleep) sleeps with an allowance instead: the
    // clock runs on until its pause ends and stands still from there.
    const int64_t until = RunningNs() + static_cast<int64_t>(ms / scale_ * 1e6);
    bool asHandler = false;
    for (;;) {
        if (!asHandler && handler_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            std::lock_guard lock(holdMutex_);
            asHandler = handlerSleeping_ = true;
            handlerUntilNs_ = until;
            ApplyHoldsLocked();
        }
        const int64_t left = until - RunningNs();
        if (left <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
    if (asHandler) {
        std::lock_guard lock(holdMutex_);
        handlerSleeping_ = false;
        ApplyHoldsLocked();
    }
}

void ScaledClock::HoldTime(std::thread::id handler)
{
    std::lock_guard lock(holdMutex_);
    handler_.store(handler, std::memory_order_relaxed);
    ++holds_;
    ApplyHoldsLocked();
}

void ScaledClock::ReleaseTime()
{
    std::lock_guard lock(holdMutex_);
    if (holds_ > 0)
        --holds_;
    ApplyHoldsLocked();
}

void ScaledClock::ApplyHoldsLocked()
{
    const int64_t held = heldNs_.load();
    const int64_t limit = limitNs_.load();
    const int64_t free = RealNs() - held;
    const int64_t stood = StoodNs(free, limit);
    const int64_t running = free - stood;
    const int64_t newLimit = holds_ == 0 ? INT64_MAX : handlerSleeping_ ? std::max(handlerUntilNs_, running) : running;
    const uint64_t seq = holdSeq_.load();
    holdSeq_.store(seq + 1);
    heldNs_.store(held + stood);
    limitNs_.store(newLimit);
    holdSeq_.store(seq + 2);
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

std::shared_ptr<void> HoldStationTime(std::thread::id handler)
{
    Clock& clock = StationClock();  // replaced clocks stay alive, so the reference holds
    clock.HoldTime(handler);
    return std::shared_ptr<void>(&clock, [](void* c) { static_cast<Clock*>(c)->ReleaseTime(); });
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
