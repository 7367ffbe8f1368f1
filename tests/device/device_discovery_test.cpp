/*
 * Checks how station disks get their slots, from the first scan through arrival, removal and
 * restart. The fixture plugs disks into a fake device tree, for ports and letters, and a fake
 * transport, for what a disk answers, joined by the handle that belongs to a letter. A test loads
 * the port table, scans, then feeds in letter masks as volume notices. Slots follow the port code,
 * not the letter, and learned codes go to store_, which outlives a DeviceDiscovery, so a second
 * one can act as a restart. The open-handle count of tree_ shows leaks.
 */
#include <gtest/gtest.h>

#include "device/device_discovery.h"
#include "support/fake_device_tree.h"
#include "support/fake_disks.h"

namespace velmira {
namespace {

using test::FakeDeviceTree;

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() : transport_(std::make_shared<test::FakeDiskTransport>()), scope_(transport_) {}

    // Plugs a station disk (or another disk) at a port code under a letter.
    void Plug(char letter, int32_t code, bool station = true, uint8_t firmware = 0xA6)
    {
        tree_.Plug(letter, code, StrName(letter));
        // The handle is worked out from the letter alone, so the tree and the transport describe
        // the same disk without being told about each other.
        auto& disk = transport_->Disk(FakeDeviceTree::HandleOf(letter));
        // The product string is what sets a station disk apart here: both kinds get the same
        // vendor, so a test that wants a vendor match has to overwrite it.
        disk.product = station ? "MVDSK" : "Flash Disk";
        disk.vendor = "Generic ";
        disk.firmware = firmware;
        // Firmware 0 means that the version query fails, not that the disk reports a zero.
        disk.statusFails = firmware == 0;
    }
    static std::string StrName(char letter) { return std::string("Disk on letter ") + letter + " (long name)"; }

    int CountCommands(DeviceHandle device, uint8_t opcode)
    {
        // Counts from the start of the test, scan included, because the transport's list of sent
        // commands is not cleared in between.
        int n = 0;
        for (const auto& sent : transport_->Sent())
            n += (sent.device == device && sent.cdb[0] == opcode) ? 1 : 0;
        return n;
    }

    // Must stay declared before scope_: members are initialised in declaration order, and scope_
    // is built from this pointer.
    std::shared_ptr<test::FakeDiskTransport> transport_;
    test::TransportScope scope_;
    FakeDeviceTree tree_;
    test::MemoryPortStore store_;
};

TEST_F(DiscoveryTest, FreshStationLearnsPortsInLetterOrderAndIgnoresOtherDisks)
{
    Plug('E', 0x0310);
    Plug('C', 0x0110);
    Plug('D', 0x0210, /*station=*/false);
    Plug('B', 0x0410);  // below C: never scanned
    Plug('F', 0x0510, true, 0);  // FF 02 fails: still a station disk, version 0
    {
        // The inner scope ends the discovery's life early, so that the handle count can be read
        // after its destructor has run.
        DeviceDiscovery discovery(tree_, store_);
        discovery.LoadPortTable();
        EXPECT_EQ(discovery.ScanDevices(), 3);
        EXPECT_EQ(discovery.DeviceCount(), 3);
        // Plug order was E, C, D, B, F, yet C gets slot 0: the scan goes by letter. D uses up no
        // slot, so E follows directly with slot 1.
        EXPECT_EQ(discovery.LetterSlot('C'), 0);
        EXPECT_EQ(discovery.LetterSlot('E'), 1);
        EXPECT_EQ(discovery.LetterSlot('F'), 2);
        EXPECT_EQ(discovery.LetterSlot('D'), -1);
        EXPECT_EQ(discovery.LetterSlot('B'), -1);
        // Port codes are stored as decimal text: 0x0110 is 272, 0x0310 is 784 and 0x0510 is 1296.
        // The code of D, 0x0210 or 528, must be absent, since a scan learns no port from a disk
        // that is not a station disk.
        EXPECT_EQ(store_.keys, (std::map<std::string, std::string>{
                                   {"Port-0", "272"}, {"Port-1", "784"}, {"Port-2", "1296"}}));
        // The mask has bit 0 for A, so E is bit 4, value 16.
        EXPECT_EQ(discovery.SlotLetterMask(1), 1u << ('E' - 'A'));
        EXPECT_EQ(LetterOfMask(discovery.SlotLetterMask(1)), 'E');
        EXPECT_EQ(discovery.SlotFirmwareVersion(0), 0xA6);
        EXPECT_EQ(discovery.SlotFirmwareVersion(2), 0);
        EXPECT_EQ(discovery.SlotDeviceName(1), "Disk on letter E (l") << "cut to 19 characters";
        EXPECT_EQ(tree_.OpenCount(), 3) << "the non-station disk's handle was closed";
        EXPECT_EQ(discovery.SlotDevice(3), kNoDevice);
    }
    EXPECT_EQ(tree_.OpenCount(), 0) << "every handle closed with the discovery";
}

TEST_F(DiscoveryTest, KnownPortsKeepTheirSlotsWhateverTheLetter)
{
    store_.keys = {{"Port-0", "272"}, {"Port-1", "784"}};
    // 784 is stored as Port-1, so G lands in slot 1 although its letter is scanned before H.
    Plug('G', 784);
    Plug('H', 272);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    EXPECT_EQ(discovery.ScanDevices(), 2);
    EXPECT_EQ(discovery.LetterSlot('G'), 1);
    EXPECT_EQ(discovery.LetterSlot('H'), 0);
    EXPECT_EQ(discovery.MapPort('h'), 0) << "letters are upper-cased";
    EXPECT_EQ(discovery.MapPort('1'), -1);
    EXPECT_EQ(discovery.MapPort('Q'), -1) << "no disk on that letter";
}

TEST_F(DiscoveryTest, SeventeenthPortMapsToNoSlot)
{
    // Letters run from C to S and port codes from 0x0100 to 0x1100, each on a port of its own. The
    // first sixteen fill slots 0 to 15, which leaves S over.
    for (int n = 0; n < 17; ++n)
        Plug(static_cast<char>('C' + n), 0x100 * (n + 1));
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    EXPECT_EQ(discovery.ScanDevices(), 16);
    EXPECT_EQ(discovery.LetterSlot('C' + 16), -1);
    EXPECT_EQ(discovery.Ports().PortCount(), 16);
    // A handle for S would make this 17, so a disk without a slot must not stay open.
    EXPECT_EQ(tree_.OpenCount(), 16);
    EXPECT_FALSE(store_.keys.contains("Port-16"));
}

TEST_F(DiscoveryTest, ArrivalOpensTheSlotAndRemovalOfAnotherDiskChangesNothing)
{
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    EXPECT_EQ(discovery.ScanDevices(), 0);

    Plug('D', 0x0210);
    Plug('E', 0x0310, /*station=*/false);
    // One notice can carry several letters. The result has an entry for each letter that maps to a
    // slot, even when no device was opened for it, so callers have to check the device field.
    const auto arrivals = discovery.OnVolumeArrival(LetterBit('D') | LetterBit('E'));
    // The other disk still learns a port (MapPort comes first), but its slot gets no device.
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].slot, 0);
    EXPECT_EQ(arrivals[0].letter, 'D');
    EXPECT_EQ(arrivals[0].device, FakeDeviceTree::HandleOf('D'));
    EXPECT_EQ(arrivals[0].firmwareVersion, 0xA6);
    EXPECT_EQ(arrivals[1].slot, 1);
    EXPECT_EQ(arrivals[1].device, kNoDevice);
    // The count is of slots with an open device: slot 1 has a port but adds nothing.
    EXPECT_EQ(discovery.DeviceCount(), 1);

    // A letter that never mapped to a slot: nothing closes.
    EXPECT_TRUE(discovery.OnVolumeRemoval(LetterBit('J')).empty());
    EXPECT_EQ(discovery.DeviceCount(), 1);

    // The disk leaves the tree before its notice is handled, so the removal has to find the slot
    // from what the discovery remembers about the letter.
    tree_.Unplug('D');
    EXPECT_EQ(discovery.OnVolumeRemoval(LetterBit('D')), std::vector<int>{0});
    EXPECT_EQ(discovery.DeviceCount(), 0);
    EXPECT_EQ(discovery.SlotDevice(0), kNoDevice);
    EXPECT_EQ(tree_.OpenCount(), 0);
    // A second removal notice for the same letter leaves the count at 0.
    discovery.OnVolumeRemoval(LetterBit('D'));
    EXPECT_EQ(discovery.DeviceCount(), 0);
}

TEST_F(DiscoveryTest, DiskBackFromARestartReplacesTheSlotDevice)
{
    Plug('C', 0x0110);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    discovery.ScanDevices();
    tree_.Unplug('C');
    discovery.OnVolumeRemoval(LetterBit('C'));
    // It comes back on the same port under another letter.
    Plug('F', 0x0110);
    const auto arrivals = discovery.OnVolumeArrival(LetterBit('F'));
    ASSERT_EQ(arrivals.size(), 1u);
    // The port code 0x0110 was learned as slot 0 under C and survives the removal, so F returns to
    // the same slot.
    EXPECT_EQ(arrivals[0].slot, 0);
    EXPECT_EQ(discovery.SlotDevice(0), FakeDeviceTree::HandleOf('F'));
    EXPECT_EQ(tree_.OpenCount(), 1);
}

TEST_F(DiscoveryTest, RemovalEmptiesOnlyTheSlotOfTheDiskThatLeft)
{
    // Every slot position is taken, so a disk on another port maps to no slot.
    for (int n = 0; n < 16; ++n)
        store_.keys["Port-" + std::to_string(n)] = std::to_string(0x0110 + n);
    // The table now holds 0x0110 to 0x011F in Port-0 to Port-15, so D belongs to slot 0, while
    // 0x0999, used further down, is not in it.
    Plug('D', 0x0110);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    ASSERT_EQ(discovery.ScanDevices(), 1);
    const DeviceHandle f = FakeDeviceTree::HandleOf('F');

    // Slot 0's disk leaves and comes back under F: D is free again.
    tree_.Unplug('D');
    EXPECT_EQ(discovery.OnVolumeRemoval(LetterBit('D')), std::vector<int>{0});
    Plug('F', 0x0110);
    ASSERT_EQ(discovery.OnVolumeArrival(LetterBit('F')).size(), 1u);
    // The letter's link to slot 0 has to go with the removal. If it stayed, the next disk on D
    // would be taken for slot 0's disk when it leaves.
    EXPECT_EQ(discovery.LetterSlot('D'), -1);

    // A disk on a port without a slot takes D; it comes and goes without touching slot 0.
    Plug('D', 0x0999);
    EXPECT_TRUE(discovery.OnVolumeArrival(LetterBit('D')).empty());
    EXPECT_EQ(discovery.LetterSlot('D'), -1);
    tree_.Unplug('D');
    EXPECT_TRUE(discovery.OnVolumeRemoval(LetterBit('D')).empty());
    EXPECT_EQ(discovery.SlotDevice(0), f);

    // Slot 0's disk shows up under G before F's removal notice came (F is gone from the
    // tree already); the late notice of F is not G's disk leaving.
    tree_.Unplug('F');
    Plug('G', 0x0110);
    ASSERT_EQ(discovery.OnVolumeArrival(LetterBit('G')).size(), 1u);
    EXPECT_TRUE(discovery.OnVolumeRemoval(LetterBit('F')).empty());
    EXPECT_EQ(discovery.SlotDevice(0), FakeDeviceTree::HandleOf('G'));
    // G took over a slot that still held F's device, so the count must stay at 1 and the old
    // handle must be closed, not added to.
    EXPECT_EQ(discovery.DeviceCount(), 1);
    EXPECT_EQ(tree_.OpenCount(), 1);
}

TEST_F(DiscoveryTest, TheUnitsOfOneDiskBelongToItsSlot)
{
    // A disk with two units: two letters on one port.
    Plug('C', 0x0110);
    Plug('D', 0x0110);
    Plug('E', 0x0210);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    // Three letters but two ports, so two devices: C, the lower letter, takes slot 0 and D is
    // passed over without using up a slot.
    EXPECT_EQ(discovery.ScanDevices(), 2);
    EXPECT_EQ(discovery.LetterSlot('C'), 0);
    EXPECT_EQ(discovery.LetterSlot('D'), -1);
    EXPECT_EQ(discovery.LetterSlot('E'), 1);
    EXPECT_EQ(store_.keys, (std::map<std::string, std::string>{{"Port-0", "272"}, {"Port-1", "528"}}));

    // The further unit's removal leaves the slot alone.
    tree_.Unplug('D');
    EXPECT_TRUE(discovery.OnVolumeRemoval(LetterBit('D')).empty());
    EXPECT_EQ(discovery.SlotDevice(0), FakeDeviceTree::HandleOf('C'));

    // Back from its restart with two units, in one notice or one by one and in either
    // order: one arrival, on its own slot, and no port learned.
    for (const bool oneNotice : {true, false}) {
        SCOPED_TRACE(oneNotice ? "one notice" : "two notices, the higher letter first");
        // The first pass starts with C in slot 0, the second with F or G from the pass before.
        // Removing all three covers both cases, and letters that are not plugged are simply passed
        // over.
        tree_.Unplug('C');
        tree_.Unplug('F');
        tree_.Unplug('G');
        discovery.OnVolumeRemoval(LetterBit('C') | LetterBit('F') | LetterBit('G'));
        Plug('F', 0x0110);
        Plug('G', 0x0110);
        std::vector<SlotArrival> arrivals;
        if (oneNotice) {
            arrivals = discovery.OnVolumeArrival(LetterBit('F') | LetterBit('G'));
        } else {
            arrivals = discovery.OnVolumeArrival(LetterBit('G'));
            const auto later = discovery.OnVolumeArrival(LetterBit('F'));
            arrivals.insert(arrivals.end(), later.begin(), later.end());
        }
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].slot, 0);
        // Which of the two units wins is left open, so the expected handle comes from the letter
        // reported in the arrival.
        EXPECT_EQ(discovery.SlotDevice(0), FakeDeviceTree::HandleOf(arrivals[0].letter));
        // Slot 0 and the untouched disk E in slot 1. A second unit counted as a device would give
        // 3.
        EXPECT_EQ(discovery.DeviceCount(), 2);
        EXPECT_EQ(discovery.Ports().PortCount(), 2);
        EXPECT_EQ(store_.keys.size(), 2u);
        EXPECT_EQ(tree_.OpenCount(), 2);
    }
}

TEST_F(DiscoveryTest, SlotDeviceClearsAPendingConditionWhenNotReady)
{
    Plug('C', 0x0110);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    discovery.ScanDevices();
    const DeviceHandle c = FakeDeviceTree::HandleOf('C');
    EXPECT_EQ(discovery.SlotDevice(0), c);
    // In SCSI terms 0x03 is REQUEST SENSE and 0x00 is TEST UNIT READY. A ready disk is not asked
    // for sense data.
    EXPECT_EQ(CountCommands(c, 0x03), 0);
    transport_->Disk(c).ready = false;
    EXPECT_EQ(discovery.SlotDevice(0), c);
    // The total includes the check made while the disk was still ready. The disk is handed out
    // even though it is not ready; the sense request is what clears its condition.
    EXPECT_EQ(CountCommands(c, 0x00), 2);
    EXPECT_EQ(CountCommands(c, 0x03), 1);
}

TEST_F(DiscoveryTest, ConfiguredVendorMakesAStationDisk)
{
    Plug('C', 0x0110, /*station=*/false);
    transport_->Disk(FakeDeviceTree::HandleOf('C')).vendor = "ACME    ";
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    EXPECT_EQ(discovery.ScanDevices(), 0);
    // The vendor field is padded with spaces to eight characters, and the plain name must still
    // match it. The same discovery can scan again after the change.
    discovery.SetVendorName("ACME");
    EXPECT_EQ(discovery.ScanDevices(), 1);
}

TEST_F(DiscoveryTest, AfterAlignmentAndRestartOnlyAlignedPortsCount)
{
    Plug('C', 0x0110);
    Plug('D', 0x0210);
    {
        // This scope is the first run of the program. Its end closes the handles, while store_ and
        // tree_ carry over to the second run below.
        DeviceDiscovery discovery(tree_, store_);
        discovery.LoadPortTable();
        EXPECT_EQ(discovery.ScanDevices(), 2);
        // The operator removes every disk, aligns, then plugs only the disk of port 0x0210.
        tree_.Unplug('C');
        tree_.Unplug('D');
        discovery.OnVolumeRemoval(LetterBit('C') | LetterBit('D'));
        std::vector<std::string> lines;
        discovery.RemoveStaleDevices({[&](const std::string& line) { lines.push_back(line); }, {}});
        EXPECT_FALSE(lines.empty());
        discovery.ResetPorts();
        EXPECT_EQ(discovery.LetterSlot('C'), -1);
        Plug('D', 0x0210);
        const auto arrivals = discovery.OnVolumeArrival(LetterBit('D'));
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].slot, 0);
        // 0x0210, or 528, was Port-1 before the reset. With an empty table the first disk to
        // arrive takes slot 0, which is how plugging order sets the alignment.
        EXPECT_EQ(store_.keys["Port-0"], "528");
        // Unused entries are written as "0" rather than left out, up to Port-31, although slots
        // end at 15.
        EXPECT_EQ(store_.keys["Port-1"], "0");
        EXPECT_EQ(store_.keys["Port-31"], "0");
    }
    Plug('C', 0x0110);
    DeviceDiscovery restarted(tree_, store_);
    restarted.LoadPortTable();
    EXPECT_EQ(restarted.ScanDevices(), 1);
    EXPECT_EQ(restarted.LetterSlot('D'), 0);
    // C is scanned before D and its port is unknown, yet it gets no slot: a scan over a stored
    // table does not learn new ports as it does with an empty store.
    EXPECT_EQ(restarted.LetterSlot('C'), -1);
    EXPECT_EQ(tree_.OpenCount(), 1);
}

TEST_F(DiscoveryTest, OpenSlotDeviceReplacesTheEntry)
{
    Plug('C', 0x0110);
    DeviceDiscovery discovery(tree_, store_);
    discovery.LoadPortTable();
    discovery.ScanDevices();
    EXPECT_EQ(discovery.OpenSlotDevice(0, 'C'), 1);
    EXPECT_EQ(tree_.OpenCount(), 1) << "the old handle was closed first";
    EXPECT_EQ(discovery.OpenSlotDevice(0, 'Z'), 0) << "no removable disk on Z: empties the slot";
    EXPECT_EQ(tree_.OpenCount(), 0);
    // Slots run from 0 to 15, so 16 is refused and no handle is opened for it.
    EXPECT_EQ(discovery.OpenSlotDevice(16, 'C'), 0);
    EXPECT_EQ(tree_.OpenCount(), 0);
}

} // namespace
} // namespace velmira
