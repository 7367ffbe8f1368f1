#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <future>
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

// A volume notice waiting for a busy window thread holds the station time: the wait is
// host time, and a job waiting for its disk must not see it as seconds of station time.
TEST(ScaledClock, StandsStillWhileHeldAndGoesOnWhenTheLastHoldEnds)
{
    using std::chrono::milliseconds;
    ScaledClock clock(1000.0);
    const std::thread::id handler{};  // a handler thread that is busy elsewhere
    clock.HoldTime(handler);
    clock.HoldTime(handler);  // holds nest
    const uint32_t held = clock.TickCount();
    std::atomic<bool> sleeperDone{false};
    std::thread sleeper([&] {
        clock.SleepMs(2000);  // 2 ms of running time
        sleeperDone = true;
    });
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(clock.TickCount(), held);
    clock.ReleaseTime();
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(clock.TickCount(), held);  // one hold is still there
    EXPECT_FALSE(sleeperDone);
    clock.ReleaseTime();
    sleeper.join();
    std::this_thread::sleep_for(milliseconds(5));
    EXPECT_GE(clock.TickCount() - held, 4000u);
}

TEST(ScaledClock, AHoldStopsTheClockForNoLongerThanItsLimit)
{
    ScaledClock clock(1000.0, false, /*maxHoldMs=*/10);
    const uint32_t t0 = clock.TickCount();
    clock.HoldTime(std::thread::id{});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const uint32_t beforeRelease = clock.TickCount();
    EXPECT_GE(beforeRelease - t0, 40'000u);  // 60 ms less the 10 ms it stood still
    // The release counts the 10 ms it stood still, not the 60 ms it lasted: the time
    // never goes back.
    clock.ReleaseTime();
    EXPECT_GE(clock.TickCount(), beforeRelease);
}

// The window thread that will handle the notice pauses on the station clock: between two
// rounds of serving events, or while a disk settles. Its pause lets the time run on by
// that much, so it never waits for itself and what it waits for happens; then the time
// stands still again until the notice is handled.
TEST(ScaledClock, TheHandlerOfAHoldPausesForItsOwnTimeAndNoMore)
{
    ScaledClock clock(1000.0, false, /*maxHoldMs=*/10'000);
    clock.HoldTime(std::this_thread::get_id());
    const uint32_t held = clock.TickCount();
    const auto t0 = std::chrono::steady_clock::now();
    clock.SleepMs(2000);  // 2 ms of real time
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    const uint32_t after = clock.TickCount();
    EXPECT_GE(after - held, 2000u);
    EXPECT_LT(after - held, 2500u);  // the pause's own time, however late the thread woke
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.TickCount(), after);
    clock.ReleaseTime();
}

// The window thread is already in a pause when a notice for it holds the clock: its
// pause runs out in about its real time, not at the hold's limit.
TEST(ScaledClock, AHoldForAThreadAlreadyAsleepLetsItsPauseRunOut)
{
    ScaledClock clock(1000.0, false, /*maxHoldMs=*/10'000);
    std::promise<std::thread::id> sleeperId;
    std::atomic<bool> asleep{false};
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        sleeperId.set_value(std::this_thread::get_id());
        const auto t0 = std::chrono::steady_clock::now();
        asleep = true;
        clock.SleepMs(50'000);  // 50 ms of running time
        slept = std::chrono::steady_clock::now() - t0;
    });
    const std::thread::id id = sleeperId.get_future().get();
    while (!asleep)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.HoldTime(id);
    sleeper.join();
    EXPECT_LT(slept, std::chrono::seconds(5));
    clock.ReleaseTime();
}

TEST(StationClock, AHoldEndsWithTheLastCopyOfItsToken)
{
    auto clock = std::make_shared<ScaledClock>(1000.0);
    SetStationClock(clock);
    auto hold = HoldStationTime(std::thread::id{});
    auto copy = hold;
    const uint32_t held = clock->TickCount();
    hold.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock->TickCount(), held);
    copy.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(clock->TickCount() - held, 4000u);
    SetStationClock(nullptr);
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
