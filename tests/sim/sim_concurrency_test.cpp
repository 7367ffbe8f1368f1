// Sixteen job threads on sixteen simulated disks at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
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

// A thread that has been sending to a disk sees it gone as soon as it is unplugged, and
// its next command goes to whatever the bus holds then.
TEST_F(SimConcurrencyTest, AnUnpluggedDiskAnswersTheThreadThatUsedItNoMore)
{
    const DeviceHandle handle = PlugModel(4);
    ASSERT_NE(handle, kNoDevice);
    std::promise<void> sending, unplugged;
    std::thread sender([&, unpluggedFuture = unplugged.get_future()] {
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(TestUnitReady(handle));
        sending.set_value();
        unpluggedFuture.wait();
        EXPECT_FALSE(TestUnitReady(handle));
        ScsiCommand command;
        command.cdb[0] = 0x00;
        EXPECT_EQ(SendScsi(handle, command), 0);
        EXPECT_EQ(command.systemError, ENODEV);
    });
    sending.get_future().wait();
    std::shared_ptr<SimDisk> disk = bus_->Unplug(4);
    ASSERT_NE(disk, nullptr);
    const uint64_t answered = disk->CommandCount();
    unplugged.set_value();
    sender.join();
    EXPECT_EQ(disk->CommandCount(), answered);
    EXPECT_EQ(answered, 100u);

    // Plugged again it is a new arrival under a new handle; the old one stays dead.
    const DeviceHandle again = bus_->Plug(4, disk);
    ASSERT_NE(again, kNoDevice);
    EXPECT_NE(again, handle);
    EXPECT_FALSE(TestUnitReady(handle));
    EXPECT_TRUE(TestUnitReady(again));
}

} // namespace
} // namespace velmira::sim::test
