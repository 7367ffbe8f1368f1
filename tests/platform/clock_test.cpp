#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>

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

} // namespace
} // namespace velmira
