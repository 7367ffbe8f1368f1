// Disk-level faults and the device-time model.

#include <gtest/gtest.h>

#include <vector>

#include "device/scsi_commands.h"
#include "sim_fixture.h"
#include "station_side.h"

namespace velmira::sim::test {
namespace {

using FaultsAndTimeTest = SimFixture;

TEST_F(FaultsAndTimeTest, ADiskVanishesAtItsCommandForGood)
{
    SimDiskModel m;
    m.faults.vanishAtCommand = 3;
    std::vector<SimBusEvent::Kind> events;
    // The listener is set before the disk is plugged in, so the plugging is the first event
    // recorded and the removal the second.
    bus_->SetListener([&](const SimBusEvent& e) { events.push_back(e.kind); });
    const DeviceHandle h = PlugModel(1, m);
    EXPECT_TRUE(TestUnitReady(h));
    EXPECT_TRUE(TestUnitReady(h));
    ScsiCommand c;
    c.cdb = TestUnitReadyCdb();
    // This is the third command after two good ones. It fails with a system error, and the disk is
    // gone from the bus.
    EXPECT_EQ(SendScsi(h, c), 0);
    EXPECT_NE(c.systemError, 0);
    EXPECT_EQ(bus_->DiskAt(1), nullptr);
    EXPECT_FALSE(TestUnitReady(h));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], SimBusEvent::Kind::Removed);
}

TEST_F(FaultsAndTimeTest, CommandFailuresHitTheirKindAtTheirRateFromTheSeed)
{
    // Plugs a disk with the given seed and returns which of 1000 reads failed, true meaning a
    // failure.
    auto failures = [&](uint64_t seed, int port) {
        SimDiskModel m;
        m.seed = seed;
        m.faults.commandFailures = {{CommandKind(Read10Cdb(0, 1)), 100}};
        const DeviceHandle h = PlugModel(port, m);
        std::vector<bool> pattern;
        uint8_t sector[512];
        for (int i = 0; i < 1000; ++i) {
            pattern.push_back(!Read10(h, 0, 1, sector));
            // A different command follows each read and must succeed, which shows that the
            // failures stay with the chosen kind.
            EXPECT_TRUE(TestUnitReady(h));
        }
        return pattern;
    };
    // Two disks share seed 5 on different ports and must fail at the same reads, so the pattern
    // comes from the seed and not from the port.
    const auto a = failures(5, 1), b = failures(5, 2), c = failures(6, 3);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    const auto failed = std::count(a.begin(), a.end(), true);
    // A rate of 100 in 1000 should give about 100 failures. The limits leave room for chance, and
    // the fixed seed keeps the result repeatable.
    EXPECT_GT(failed, 60);
    EXPECT_LT(failed, 140);
}

TEST_F(FaultsAndTimeTest, DeviceTimeFollowsTheDatasheetTypicalsAndReachesTheClock)
{
    auto clock = std::make_shared<ScaledClock>(1000.0, true);
    SetStationClock(clock);
    SimDiskModel slc;  // 25 / 200 / 2000 us, 2 KB pages
    const DeviceHandle h = PlugModel(1, slc);
    auto disk = bus_->DiskAt(1);

    // Device time is a running total, so each step is measured as a difference between two
    // readings.
    const uint64_t t0 = disk->DeviceTimeUs();
    ASSERT_EQ(SendNone(h, EraseCdb(4 * 256)), 1);
    const uint64_t erase = disk->DeviceTimeUs() - t0;
    // 125 us for the command itself and 2000 us for one block erase.
    EXPECT_EQ(erase, 125u + 2000u);

    std::vector<uint8_t> data(64 * 1024, 0);
    const uint64_t t1 = disk->DeviceTimeUs();
    ASSERT_TRUE(Write10(h, 0, 128, data.data()));
    const uint64_t write = disk->DeviceTimeUs() - t1;
    // 64 KB at 25 MB/s = 2500 us, 32 pages x 200 us, 125 us command.
    EXPECT_NEAR(static_cast<double>(write), 2500.0 + 32 * 200 + 125, 2.0);
    const uint64_t t2 = disk->DeviceTimeUs();
    ASSERT_TRUE(Read10(h, 0, 128, data.data()));
    // 64 KB at 35 MB/s take about 1786 us, 32 page reads of 25 us add 800, and the command 125,
    // about 2711 us in all.
    EXPECT_NEAR(static_cast<double>(disk->DeviceTimeUs() - t2), 65536.0 * 1e6 / (35 * 1024 * 1024.0) + 32 * 25 + 125,
                2.0);

    // A test-1 command over 128 blocks takes 128 erases.
    const auto records = disk->Commands();
    // The newest record belongs to the read just made, so its device time must equal the
    // difference measured from outside.
    EXPECT_EQ(records.back().deviceUs, disk->DeviceTimeUs() - t2);
    auto routine = RoutinePage("routine-erase-read-a4.bin", 2048);
    const uint64_t before = clock->ElapsedMs();
    ASSERT_EQ(SendOut(h, TestCdb(0, 0, 0, 64, 0, 0, 128), routine), 1);
    // 128 erases of 2 ms each make 256 ms, the least the station clock must have moved.
    EXPECT_GE(clock->ElapsedMs() - before, 256u);  // charged to station time
    SetStationClock(nullptr);
}

TEST_F(FaultsAndTimeTest, ASlowDiskTimesOutBeyondFourSeconds)
{
    SimDiskModel m;
    m.faults.slowFactor = 20.0;
    const DeviceHandle h = PlugModel(1, m);
    auto erase = RoutinePage("routine-erase-read-a4.bin", 2048);
    // 100 erases x 2 ms x 20 = 4 s plus the command: past the time-out.
    ScsiCommand c;
    c.cdb = TestCdb(0, 0, 0, 64, 0, 0, 100);
    c.direction = DataDirection::Out;
    c.data = erase.data();
    c.length = static_cast<uint32_t>(erase.size());
    // The call returns 0 as for other failures, and the timedOut flag is what tells a time-out
    // apart.
    EXPECT_EQ(SendScsi(h, c), 0);
    EXPECT_TRUE(c.timedOut);
    EXPECT_TRUE(TestUnitReady(h));  // short commands still answer
}

} // namespace
} // namespace velmira::sim::test
