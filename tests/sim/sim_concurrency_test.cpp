// Sixteen job threads on sixteen simulated disks at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/scsi_commands.h"
#include "sim_fixture.h"

namespace velmira::sim::test {
namespace {

using SimConcurrencyTest = SimFixture;

TEST_F(SimConcurrencyTest, SixteenDisksAnswerSixteenThreads)
{
    ASSERT_EQ(PlugModelDisks(*bus_, DefaultModel(), 16), 16);
    const auto present = bus_->Present();
    ASSERT_EQ(present.size(), 16u);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& d : present) {
        threads.emplace_back([&failures, d] {
            std::vector<uint8_t> out(64 * 512, static_cast<uint8_t>(d.port)), in(64 * 512);
            for (uint32_t i = 0; i < 50; ++i) {
                if (!Write10(d.handle, i * 64, 64, out.data()) || !Read10(d.handle, i * 64, 64, in.data()) ||
                    in != out)
                    ++failures;
                uint8_t table[512];
                if (!ReadFlashIdTable(d.handle, table))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const auto& d : present)
        EXPECT_EQ(bus_->DiskOf(d.handle)->CommandCount(), 150u);
}

} // namespace
} // namespace velmira::sim::test
