#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace velmira {
namespace {

TEST(ScaledClock, SleepsAreShortenedByTheScale)
{
    ScaledClock clock(1000.0);
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t tick0 = clock.TickCount();
    clock.SleepMs(2000);  // 2 ms of real time
    const auto real = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(real, std::chrono::milliseconds(1000));
    EXPECT_GE(clock.TickCount() - tick0, 2000u);
}

TEST(ScaledClock, ChargedDeviceTimeAdvancesStationTimeOnlyWhenAsked)
{
    ScaledClock charging(1.0, true);
    ScaledClock plain(1.0, false);
    charging.ChargeDeviceTime(5'000'000);
    plain.ChargeDeviceTime(5'000'000);
    EXPECT_GE(charging.TickCount(), 5000u);
    EXPECT_LT(plain.TickCount(), 5000u);
}

TEST(ScaledClock, DeviceTimeCountsForTheThreadThatSpentIt)
{
    // Sixteen disks working at once each cost their own job its own time, not the sum.
    ScaledClock clock(1.0, true);
    std::vector<std::thread> jobs;
    std::vector<uint32_t> seen(16);
    for (int i = 0; i < 16; ++i)
        jobs.emplace_back([&, i] {
            clock.ChargeDeviceTime(2'000'000);
            seen[i] = clock.TickCount();
        });
    for (auto& t : jobs)
        t.join();
    for (uint32_t tick : seen) {
        EXPECT_GE(tick, 2000u);
        EXPECT_LT(tick, 4000u);
    }
    EXPECT_LT(clock.TickCount(), 2000u);  // this thread spent none
    ScaledClock later(1.0, true);
    EXPECT_LT(later.TickCount(), 2000u);  // a new clock starts without the old charges
}

// A thread that runs on the station clock (the simulated bus's timer) while a test or a
// run sets another one: the clock it was using must stay valid.
TEST(StationClock, AReplacedClockStaysValidForThreadsStillUsingIt)
{
    SetStationClock(std::make_shared<ScaledClock>(1000.0));
    Clock& first = StationClock();
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop)
            StationClock().SleepMs(1);
    });
    for (int i = 0; i < 200; ++i) {
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
        std::this_thread::yield();
    }
    stop = true;
    timer.join();
    first.SleepMs(10);
    EXPECT_GE(first.TickCount(), 10u);
    SetStationClock(nullptr);
}

} // namespace
} // namespace velmira
