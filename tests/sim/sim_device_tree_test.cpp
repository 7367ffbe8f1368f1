// The simulator's device tree, and discovery on top of it.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "device/device_discovery.h"
#include "device/scsi_commands.h"
#include "sim/sim_device_tree.h"
#include "platform/clock.h"
#include "sim/sim_transport.h"
#include "sim/usb_identity.h"
#include "support/fake_device_tree.h"
#include "support/scripted_transport.h"

namespace velmira::sim {
namespace {

// Puts a device tree on top of the simulated bus and follows disks through it: drive letters,
// location codes, and a reset that ends with the disk back in its discovery slot. Bus changes come
// out as volume notices, a kind of change with a mask of letter bits, which the collector keeps
// under a mutex. The reset test passes those masks to the discovery by hand, removal before
// arrival. A table then checks when a written info page replaces the factory serial.
class Notices {
public:
    void Add(VolumeChange change, uint32_t mask)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({change, mask});
    }
    std::vector<std::pair<VolumeChange, uint32_t>> Seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool WaitFor(std::size_t n)
    {
        // Gives up after 5000 sleeps of at least 1 ms each. Seen locks only for its copy, so a
        // thread that adds a notice is not held up during the sleeps.
        for (int i = 0; i < 5000 && Seen().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Seen().size() >= n;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<VolumeChange, uint32_t>> seen_;
};

class SimDeviceTreeTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so bus_ must stay above scope_,
    // whose transport is built from it.
    SimDeviceTreeTest() : bus_(std::make_shared<SimBus>()), scope_(std::make_shared<SimTransport>(bus_)) {}
    DeviceHandle Plug(int port) { return bus_->Plug(port, std::make_shared<SimDisk>(DefaultModel())); }

    std::shared_ptr<SimBus> bus_;
    velmira::test::TransportScope scope_;
};

TEST_F(SimDeviceTreeTest, LettersGoToTheLowestFreeLetterAndComeBackFree)
{
    Plug(7);
    Plug(2);
    // Built after both plugs, so it has to give letters to disks it finds: port 2 gets C although
    // port 7 was plugged first. Later arrivals leave those letters alone, so port 1 gets E, the
    // lowest one still free.
    SimDeviceTree tree(bus_);
    EXPECT_EQ(tree.LetterOfPort(2), 'C') << "disks already plugged get letters in port order";
    EXPECT_EQ(tree.LetterOfPort(7), 'D');

    Notices notices;
    tree.SetVolumeListener([&](VolumeChange c, uint32_t m) { notices.Add(c, m); });
    Plug(1);
    EXPECT_EQ(tree.LetterOfPort(1), 'E');
    bus_->Unplug(2);
    EXPECT_EQ(tree.LetterOfPort(2), ' ');
    Plug(3);
    EXPECT_EQ(tree.LetterOfPort(3), 'C') << "the freed letter is given out again";
    const auto seen = notices.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(VolumeChange::Arrival, LetterBit('E')));
    EXPECT_EQ(seen[1], std::make_pair(VolumeChange::Removal, LetterBit('C')));
    EXPECT_EQ(seen[2], std::make_pair(VolumeChange::Arrival, LetterBit('C')));

    const auto disks = tree.ListRemovableDisks();
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].letter, 'C');
    EXPECT_EQ(disks[0].storageNumber, 3u);
    EXPECT_EQ(disks[0].locationCode, SimDeviceTree::LocationCodeOf(3));
    EXPECT_EQ(disks[0].friendlyName, "MORVANTE USB Flash Disk USB Device");
    EXPECT_FALSE(tree.FindDisk('F'));
    EXPECT_EQ(tree.Open('F'), kNoDevice);
    const DeviceHandle d = tree.Open('D');
    EXPECT_TRUE(TestUnitReady(d)) << "an opened handle reaches the simulated disk";
}

TEST_F(SimDeviceTreeTest, EveryPortHasItsOwnLocationCode)
{
    // A set drops duplicates, so a size equal to the number of ports means that no two ports share
    // a code.
    std::set<int32_t> codes;
    for (int port = 1; port <= SimBus::kMaxPort; ++port)
        codes.insert(SimDeviceTree::LocationCodeOf(port));
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(SimBus::kMaxPort));
    EXPECT_FALSE(codes.contains(-1));
    // Port 6 is "1-2.2": LUN 0, hub port 2, root port 2, bus 1, PCI function 0.
    EXPECT_EQ(SimDeviceTree::LocationCodeOf(6), 0x02210);
}

TEST_F(SimDeviceTreeTest, ControllerResetLeavesAndComesBackIntoTheSameSlot)
{
    auto clock = std::make_shared<ScaledClock>(50.0);
    SetStationClock(clock);
    Plug(5);
    Plug(9);
    SimDeviceTree tree(bus_);
    velmira::test::MemoryPortStore store;
    DeviceDiscovery discovery(tree, store);
    discovery.LoadPortTable();
    ASSERT_EQ(discovery.ScanDevices(), 2);
    EXPECT_EQ(discovery.SlotFirmwareVersion(0), 0xA4);
    const DeviceHandle before = discovery.SlotDevice(1);
    // Before its card information is written a disk reports its factory serial; the
    // restart brings the serial of the page the station wrote.
    const auto factory = tree.FindDisk(tree.LetterOfPort(9));
    ASSERT_TRUE(factory.has_value());
    EXPECT_EQ(factory->serialNumber.size(), 16u);
    EXPECT_EQ(factory->serialNumber, FactorySerial(DefaultModel().seed));
    std::vector<uint8_t> page(2048, 0);
    std::memcpy(page.data(), "USBC", 4);
    const std::string serial = "2612181612592";
    // A USB string descriptor holds its total length, the type 3, then the characters in UTF-16LE.
    // For 13 digits the length is 2 + 2 * 13 = 28; the high bytes stay 0 from the zero-filled
    // page.
    page[kInfoSerialDescriptor] = static_cast<uint8_t>(2 + 2 * serial.size());
    page[kInfoSerialDescriptor + 1] = 3;
    for (std::size_t i = 0; i < serial.size(); ++i)
        page[kInfoSerialDescriptor + 2 + 2 * i] = static_cast<uint8_t>(serial[i]);
    ScsiCommand write;
    write.cdb = Cdb{0xFF, 0x1C};
    write.direction = DataDirection::Out;
    write.data = page.data();
    write.length = 2048;
    ASSERT_EQ(SendScsi(before, write), 1);

    Notices notices;
    // Set only now, after the scan and the page write, so the wait for two notices counts the
    // reset's removal and arrival.
    tree.SetVolumeListener([&](VolumeChange c, uint32_t m) { notices.Add(c, m); });
    ASSERT_TRUE(ResetController(before));
    ASSERT_TRUE(notices.WaitFor(2));
    const auto seen = notices.Seen();
    EXPECT_EQ(seen[0].first, VolumeChange::Removal);
    EXPECT_EQ(seen[1].first, VolumeChange::Arrival);
    // The masks go to the discovery in the order they came. Slot 1 belongs to the second disk of
    // the scan, the one in port 9, and has to be found again although handle and serial have both
    // changed.
    EXPECT_EQ(discovery.OnVolumeRemoval(seen[0].second), std::vector<int>{1});
    const auto arrivals = discovery.OnVolumeArrival(seen[1].second);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].slot, 1);
    EXPECT_NE(arrivals[0].device, kNoDevice);
    EXPECT_NE(arrivals[0].device, before) << "the disk came back with a new handle";
    EXPECT_EQ(arrivals[0].serialNumber, serial);
    EXPECT_TRUE(TestUnitReady(discovery.SlotDevice(1)));
    // The listener refers to the local notices and the station clock is shared by the whole
    // program, so both are taken back before the test ends.
    tree.SetVolumeListener(nullptr);
    SetStationClock(nullptr);
}

TEST(UsbIdentity, OnlyAWellFormedSerialDescriptorReplacesTheFactorySerial)
{
    std::array<uint8_t, 2048> page{};
    std::memcpy(page.data(), "USBC", 4);
    // Works on a copy of the marked page, so the bytes of one row can't show up in another.
    const auto descriptor = [&](std::initializer_list<uint8_t> bytes) {
        std::array<uint8_t, 2048> p = page;
        std::copy(bytes.begin(), bytes.end(), p.begin() + kInfoSerialDescriptor);
        return p;
    };
    const std::string factory = FactorySerial(7);
    // Only the first row may win over the factory serial: length 6 less the 2 header bytes leaves
    // 4, so two characters, A7. In the others, length 2 leaves no characters, 5 leaves half of
    // one, 30 04 reads as U+0430 with the low byte first, and 0A is a line feed.
    struct Row {
        const char* why;
        bool written;
        std::array<uint8_t, 2048> page;
        std::string serial;
    } rows[] = {
        {"two characters", true, descriptor({6, 3, 'A', 0, '7', 0}), "A7"},
        {"page never written", false, descriptor({6, 3, 'A', 0, '7', 0}), factory},
        {"not a string descriptor", true, descriptor({6, 1, 'A', 0, '7', 0}), factory},
        {"no characters", true, descriptor({2, 3}), factory},
        {"odd length", true, descriptor({5, 3, 'A', 0, '7'}), factory},
        {"a character beyond ASCII", true, descriptor({6, 3, 'A', 0, 0x30, 0x04}), factory},
        {"a control character", true, descriptor({6, 3, 'A', 0, 0x0A, 0}), factory},
        {"past the page", true, descriptor({254, 3, 'A', 0}), factory},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SerialOfInfoPage(r.written, r.page, 7), r.serial) << r.why;
    std::array<uint8_t, 2048> blank{};
    EXPECT_EQ(SerialOfInfoPage(true, blank, 7), factory) << "a page without its mark";
    EXPECT_NE(FactorySerial(7), FactorySerial(8));
}

} // namespace
} // namespace velmira::sim
