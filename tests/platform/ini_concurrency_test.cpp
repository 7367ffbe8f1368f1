/*
 * Checks that profile updates from several threads on one file do not overwrite each other. Each
 * thread raises a shared counter and writes a key of its own, so both a lost increment and a lost
 * neighbouring line show up in the final file.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ini_profile.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

TEST(IniProfileConcurrency, ConcurrentWritersLoseNoUpdate)
{
    test::TempDir dir;
    auto path = dir.Write("MP.INI", "[CurrentSetting]\r\nCurrentSN=0\r\n[USB_PORT]\r\nPort-0=1\r\n");
    constexpr int kThreads = 8;
    constexpr int kSteps = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSteps; ++i) {
                ASSERT_TRUE(UpdateProfile(path, [](IniDocument& doc) {
                    // Reading and adding happen inside the callback; a separate read and write
                    // would let two threads store the same number.
                    int sn = doc.GetInt("CurrentSetting", "CurrentSN", 0);
                    doc.Set("CurrentSetting", "CurrentSN", std::to_string(sn + 1));
                }));
                // A failed ASSERT returns from this lambda only, ending one thread's work.
                ASSERT_TRUE(WriteProfileString(path, "USB_PORT", "Port-" + std::to_string(t + 1), std::to_string(i)));
            }
        });
    for (auto& th : threads)
        th.join();
    // Eight threads of 40 steps must give exactly 320.
    EXPECT_EQ(GetProfileInt(path, "CurrentSetting", "CurrentSN", -1), kThreads * kSteps);
    // Each thread's last write was i = 39.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(GetProfileInt(path, "USB_PORT", "Port-" + std::to_string(t + 1), -1), kSteps - 1);
    EXPECT_EQ(GetProfileInt(path, "USB_PORT", "Port-0", -1), 1);
}

} // namespace
} // namespace velmira
