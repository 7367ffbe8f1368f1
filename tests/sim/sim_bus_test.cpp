// Presence of simulated disks on the bus: plug, unplug, reset and schedules.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "device/scsi_commands.h"
#include "sim/hotplug_schedule.h"
#include "sim_fixture.h"

namespace velmira::sim::test {
namespace {

// Plugs, unplugs, resets and schedules simulated disks and checks which notices, handles and disks
// the bus then shows. The log records events under a mutex; direct changes are checked at once,
// timed ones after WaitFor has seen enough events. Timed tests first set a fast station clock, so
// delays in station milliseconds pass in a fraction of the real time. The listener captures the
// log as a shared_ptr by value, which keeps it alive for as long as the listener exists.
class EventLog {
public:
    void operator()(const SimBusEvent& e)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    // Returns a copy, so a caller can index it while further events are being added.
    std::vector<SimBusEvent> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits (real time, bounded) until n events were seen.
    bool WaitFor(std::size_t n)
    {
        // Events takes the mutex itself, so this loop must not hold it: one thread can't lock a
        // std::mutex twice. True means at least n events; a test that needs an exact number
        // compares the size afterwards.
        for (int i = 0; i < 5000; ++i) {
            if (Events().size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<SimBusEvent> events_;
};

using SimBusTest = SimFixture;

TEST_F(SimBusTest, PlugAndUnplugNotifyAndInvalidateHandles)
{
    auto log = std::make_shared<EventLog>();
    bus_->SetListener([log](const SimBusEvent& e) { (*log)(e); });

    const DeviceHandle a = PlugModel(6);
    const DeviceHandle b = PlugModel(16);
    ASSERT_NE(a, kNoDevice);
    ASSERT_NE(b, kNoDevice);
    EXPECT_NE(a, b);
    EXPECT_EQ(PlugModel(6), kNoDevice);   // taken
    EXPECT_EQ(PlugModel(0), kNoDevice);   // no such port
    EXPECT_EQ(PlugModel(SimBus::kMaxPort + 1), kNoDevice);

    const auto present = bus_->Present();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].port, 6);
    EXPECT_EQ(present[0].location, "1-2.2");
    EXPECT_EQ(present[0].friendlyName, "MORVANTE USB Flash Disk USB Device");
    EXPECT_EQ(present[0].handle, a);
    EXPECT_EQ(present[1].location, "1-4.4");

    EXPECT_TRUE(TestUnitReady(a));
    auto disk = bus_->Unplug(6);
    ASSERT_NE(disk, nullptr);
    EXPECT_FALSE(TestUnitReady(a));
    EXPECT_EQ(bus_->Unplug(6), nullptr);
    EXPECT_TRUE(TestUnitReady(b));

    // The same disk plugged again keeps its sectors and gets a new handle.
    std::vector<uint8_t> sector(512, 0xA5), back(512);
    // Sectors belong to the disk, not to its port or handle: sector 9 is written in port 16 and
    // read back in port 3.
    ASSERT_TRUE(Write10(b, 9, 1, sector.data()));
    auto moved = bus_->Unplug(16);
    const DeviceHandle c = bus_->Plug(3, moved);
    ASSERT_NE(c, kNoDevice);
    EXPECT_NE(c, b);
    ASSERT_TRUE(Read10(c, 9, 1, back.data()));
    EXPECT_EQ(back, sector);

    // Read without waiting, so the notices must be delivered before Plug and Unplug return. The
    // three refused plugs and the second unplug of port 6 add none, which leaves five.
    const auto events = log->Events();
    ASSERT_EQ(events.size(), 5u);
    const SimBusEvent::Kind kinds[] = {SimBusEvent::Kind::Arrived, SimBusEvent::Kind::Arrived,
                                       SimBusEvent::Kind::Removed, SimBusEvent::Kind::Removed,
                                       SimBusEvent::Kind::Arrived};
    const int ports[] = {6, 16, 6, 16, 3};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]) << i;
        EXPECT_EQ(events[i].disk.port, ports[i]) << i;
    }
    EXPECT_EQ(events[2].disk.handle, a);
}

TEST_F(SimBusTest, ResetTakesTheDiskAwayForItsDelay)
{
    ClockScope clock(50.0);  // 1000 station ms = 20 real ms
    auto log = std::make_shared<EventLog>();
    bus_->SetListener([log](const SimBusEvent& e) { (*log)(e); });
    SimDiskModel m;
    m.resetDelayMs = 1000;
    const DeviceHandle h = PlugModel(2, m);
    // Taken before the reset, so the measured span includes the whole delay. The unsigned
    // difference stays right even if the tick count wraps.
    const uint32_t start = StationClock().TickCount();

    ASSERT_TRUE(SendScsi(h, ResetControllerCdb().data(), nullptr, 0, 0));
    EXPECT_FALSE(TestUnitReady(h));
    EXPECT_TRUE(bus_->Present().empty());
    // Away is not the same as unplugged: the handle and Present lose the disk, but its port keeps
    // it.
    EXPECT_NE(bus_->DiskAt(2), nullptr);

    ASSERT_TRUE(log->WaitFor(3));
    const uint32_t back = StationClock().TickCount();
    const auto events = log->Events();
    EXPECT_EQ(events[1].kind, SimBusEvent::Kind::Removed);
    EXPECT_EQ(events[1].disk.handle, h);
    EXPECT_EQ(events[2].kind, SimBusEvent::Kind::Arrived);
    EXPECT_EQ(events[2].disk.port, 2);
    EXPECT_NE(events[2].disk.handle, h);
    EXPECT_GE(back - start, 1000u);
    EXPECT_TRUE(TestUnitReady(events[2].disk.handle));
    EXPECT_FALSE(TestUnitReady(h));
}

TEST_F(SimBusTest, UnplugWhileAwayCancelsTheReturn)
{
    // Slow enough that the unplug below comes well inside the reset's 500 ms away, also
    // on a loaded machine under a sanitizer (50 ms real).
    ClockScope clock(10.0);
    auto log = std::make_shared<EventLog>();
    bus_->SetListener([log](const SimBusEvent& e) { (*log)(e); });
    SimDiskModel m;
    m.resetDelayMs = 500;
    const DeviceHandle h = PlugModel(1, m);
    ASSERT_TRUE(SendScsi(h, ResetControllerCdb().data(), nullptr, 0, 0));
    ASSERT_NE(bus_->Unplug(1), nullptr);  // away: no second removal notice
    // A later plug-in at the same port is not mistaken for the reset's return.
    bus_->SchedulePlug(1, std::make_shared<SimDisk>(DefaultModel()), 2000);
    ASSERT_TRUE(log->WaitFor(3));
    // WaitFor stops at the third event, which should be the scheduled plug. Another 20 ms real,
    // 200 station ms at this speed, gives a fourth event time to show up in the size check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto events = log->Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, SimBusEvent::Kind::Removed);
    EXPECT_EQ(events[2].kind, SimBusEvent::Kind::Arrived);
    EXPECT_EQ(bus_->Present().size(), 1u);
}

TEST_F(SimBusTest, ScheduledUnplugRemovesAtItsTime)
{
    ClockScope clock(100.0);
    auto log = std::make_shared<EventLog>();
    bus_->SetListener([log](const SimBusEvent& e) { (*log)(e); });
    const DeviceHandle h = PlugModel(4);
    const uint32_t start = StationClock().TickCount();
    bus_->ScheduleUnplug(4, 3000);
    // At this speed 3000 station ms are 30 ms real, and this check has to run within them.
    EXPECT_TRUE(TestUnitReady(h));
    ASSERT_TRUE(log->WaitFor(2));
    EXPECT_GE(StationClock().TickCount() - start, 3000u);
    EXPECT_FALSE(TestUnitReady(h));
    EXPECT_EQ(bus_->DiskAt(4), nullptr);
}

TEST_F(SimBusTest, AScheduleTakesADiskOutAndPutsItBack)
{
    // Each line is timed from when it is read: the plug must stay after the unplug even
    // when the reading thread is held up (150 ms real between them).
    ClockScope clock(20.0);
    auto log = std::make_shared<EventLog>();
    bus_->SetListener([log](const SimBusEvent& e) { (*log)(e); });
    PlugModel(3);
    auto disk = bus_->DiskAt(3);
    std::string error;
    EXPECT_FALSE(ApplyHotPlugSchedule(*bus_, "unplug 3 at 100\nplug 4 at 200\n", &error));
    EXPECT_EQ(error, "line 2: no disk in port 4 to plug");
    EXPECT_FALSE(ApplyHotPlugSchedule(*bus_, "# test\nunplug 3 in 100\n", &error));
    EXPECT_EQ(error, "line 2: expected \"plug PORT at MS\" or \"unplug PORT at MS\"");
    ASSERT_TRUE(ApplyHotPlugSchedule(*bus_, "\nplug 3 at 4000\r\n# out first\nunplug 3 at 1000\n", &error)) << error;
    ASSERT_TRUE(log->WaitFor(3));
    const auto events = log->Events();
    EXPECT_EQ(events[1].kind, SimBusEvent::Kind::Removed);
    EXPECT_EQ(events[2].kind, SimBusEvent::Kind::Arrived);
    EXPECT_EQ(bus_->DiskAt(3), disk);
}

TEST_F(SimBusTest, ListenerMayCallBackIntoTheBus)
{
    std::vector<std::size_t> seen;
    // Present and PlugModel run inside the listener, so the bus can't be holding a lock they need
    // when it calls out. The port test ends the nesting, since the notice for port 2 plugs
    // nothing. Both notices must be in before the outer PlugModel returns, and the second one sees
    // two disks.
    bus_->SetListener([&](const SimBusEvent& e) {
        seen.push_back(bus_->Present().size());
        if (e.kind == SimBusEvent::Kind::Arrived && e.disk.port == 1)
            PlugModel(2);  // nested change: delivered after this one
    });
    PlugModel(1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], 2u);
}

} // namespace
} // namespace velmira::sim::test
