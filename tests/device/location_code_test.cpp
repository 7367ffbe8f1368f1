/*
 * Checks the step from a sysfs path to a 32-bit port code, and the parsing of udev properties,
 * process status text and the mount table. UsbTreeLevels turns a path into levels, LocationCode
 * folds those into the code, and PortLocationCode goes straight from path to code. The inputs are
 * literal strings and hand-made lists, so no device is needed and the tests share nothing but a
 * constant table of paths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "device/linux/sysfs_parse.h"
#include "device/location_code.h"

namespace velmira::linuxdev {
namespace {

// One path with the code it must give. A code has one hex digit per level, from the disk up: unit
// number, ports from the innermost outwards, bus number, PCI function. Unit 1 at 4-2.1.3 under
// function 2 gives 1, 3, 1, 2, 4, 2, hence 0x131242.
struct PathCase {
    const char* what;
    const char* sysfsPath;
    // Empty where the path must yield no levels at all, which is not the same as a code of 0.
    std::optional<uint32_t> code;
};

// Paths as captured from /sys (udev's DEVPATH lacks the "/sys" prefix; both occur).
const PathCase kPaths[] = {
    {"root port of an xHCI controller",
     "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdc", 0x0210},
    {"one hub, udev DEVPATH form",
     "/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.0/host7/target7:0:0/7:0:0:0/block/sdd", 0x04130},
    {"controller behind a PCIe bridge, two hubs, LUN 1, function 2",
     "/sys/devices/pci0000:00/0000:00:1c.4/0000:3a:00.2/usb4/4-2/4-2.1/4-2.1.3/4-2.1.3:1.0/host9/target9:0:0/"
     "9:0:0:1/block/sdf",
     0x131242},
    {"hubs five deep: nine digits, the disk's shifted out",
     "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2.3/1-1.2.3.4/1-1.2.3.4.5/1-1.2.3.4.5.6/"
     "1-1.2.3.4.5.6:1.0/host3/target3:0:0/3:0:0:0/block/sdb",
     0x65432110},
    {"port numbers above 15 keep their low 4 bits",
     "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-17/2-17:1.0/host5/target5:0:0/5:0:0:0/block/sde", 0x0120},
    {"virtual host controller: the chain ends at the root hub",
     "/sys/devices/platform/vhci_hcd.0/usb3/3-1/3-1:1.0/host4/target4:0:0/4:0:0:0/block/sdb", 0x013},
    {"SATA disk", "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", std::nullopt},
    {"NVMe disk", "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", std::nullopt},
    {"USB device whose bus does not match its root hub",
     "/sys/devices/pci0000:00/0000:00:14.0/usb1/2-2/2-2:1.0/host6/target6:0:0/6:0:0:0/block/sdc", std::nullopt},
    {"malformed port chain",
     "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2./1-2.:1.0/host6/target6:0:0/6:0:0:0/block/sdc", std::nullopt},
    {"empty", "", std::nullopt},
};

TEST(LocationCode, FromCapturedSysfsPaths)
{
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.what);
        const auto levels = UsbTreeLevels(c.sysfsPath);
        // Comes before either optional is read: once both agree, a path with levels also has an
        // expected code to dereference. As an ASSERT it ends the test on a mismatch, so the rows
        // after it do not run.
        ASSERT_EQ(levels.has_value(), c.code.has_value());
        if (levels) {
            // LocationCode returns a signed number; the cast lets it be compared bit for bit with
            // the unsigned value in the table.
            EXPECT_EQ(static_cast<uint32_t>(LocationCode(*levels)), *c.code);
        }
    }
}

// The two paths differ in their unit number, 0 and 1. Folding their levels as they stand would
// give 0x04130 and 0x14130, but PortLocationCode must leave the unit out so that units behind one
// port share a code.
TEST(LocationCode, EveryUnitOfADiskHasItsPortsCode)
{
    const char* unit0 = "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.0/host7/target7:0:0/7:0:0:0/block/sdd";
    const char* unit1 = "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.0/host7/target7:0:0/7:0:0:1/block/sde";
    EXPECT_EQ(PortLocationCode(unit0), 0x04130);
    EXPECT_EQ(PortLocationCode(unit1), 0x04130);
    EXPECT_EQ(PortLocationCode("/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda"),
              std::nullopt);
}

// Order matters here because LocationCode shifts the digits in from the front of the list. Unit 2
// comes first, then port 4 of the hub, port 1 of the root hub, bus 3 and PCI function 0.
TEST(LocationCode, LevelsFromDiskUpwards)
{
    const auto levels = UsbTreeLevels(
        "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.0/host7/target7:0:0/7:0:0:2/block/sdd");
    ASSERT_TRUE(levels);
    const std::vector<TreeLevel> expected = {{2, "USBSTOR"}, {4, "USB"}, {1, "USB"}, {3, "USB"}, {0, "PCI"}};
    // The loop indexes both lists by the expected length, so a shorter result has to stop the test
    // here.
    ASSERT_EQ(levels->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*levels)[i].address, expected[i].address) << i;
        EXPECT_EQ((*levels)[i].enumerator, expected[i].enumerator) << i;
    }
}

TEST(LocationCode, WalkRules)
{
    // The walk stops after the PCI level even when the chain goes on.
    const std::vector<TreeLevel> pastPci = {{1, "USBSTOR"}, {2, "USB"}, {3, "PCI"}, {4, "ACPI"}};
    // The addresses 1, 2 and 3 make 0x123; a digit for the ACPI level would have made it 0x1234.
    EXPECT_EQ(LocationCode(pastPci), 0x123);
    // Any enumerator containing "PCI" ends it; only the low 4 bits of an address count.
    const std::vector<TreeLevel> pciRoot = {{0x1F, "USBSTOR"}, {0x20005, "PCIROOT"}, {7, "X"}};
    // 0x1F keeps 0xF and 0x20005 keeps 5. The PCIROOT level still adds its digit before the walk
    // ends, and the 7 behind it is not reached.
    EXPECT_EQ(LocationCode(pciRoot), 0xF5);
    // Eleven levels without PCI: ten are walked, and of those the last eight digits fit.
    std::vector<TreeLevel> eleven;
    for (uint32_t a : {9u, 8u, 7u, 6u, 5u, 4u, 3u, 2u, 1u, 0xAu, 0xBu})
        eleven.push_back({a, "USB"});
    // The walk takes 9 down to 1 and then 0xA, and leaves out 0xB. Ten digits shifted through 32
    // bits lose the two oldest, 9 and 8.
    EXPECT_EQ(static_cast<uint32_t>(LocationCode(eleven)), 0x7654321Au);
    // A code with the top digit at 8 or more is negative as a signed 32-bit number.
    const std::vector<TreeLevel> high = {{8, "A"}, {0, "B"}, {0, "C"}, {0, "D"}, {0, "E"}, {0, "F"}, {0, "G"}, {1, "PCI"}};
    EXPECT_EQ(LocationCode(high), static_cast<int32_t>(0x80000001u));
    // An empty list is no error; it folds to 0.
    EXPECT_EQ(LocationCode(std::vector<TreeLevel>{}), 0);
}

TEST(SysfsParse, KernelNameOrderPutsSdzBeforeSdaa)
{
    const std::vector<std::string> sorted = {"sda", "sdb", "sdz", "sdaa", "sdab", "sdba"};
    std::vector<std::string> names = {"sdaa", "sdz", "sdba", "sda", "sdab", "sdb"};
    // The expected order puts shorter names first and sorts equal lengths alphabetically. Plain
    // string order would place sdaa ahead of sdb.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return KernelNameBefore(a, b); });
    EXPECT_EQ(names, sorted);
}

TEST(SysfsParse, UdevPropertiesOfADisk)
{
    const UdevProperties disk = {
        {"SUBSYSTEM", "block"},
        {"DEVTYPE", "disk"},
        {"ID_BUS", "usb"},
        {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdc"},
        {"ID_VENDOR", "Generic"},
        {"ID_VENDOR_ENC", "Generic\\x20"},
        {"ID_MODEL", "Flash_Disk"},
        {"ID_MODEL_ENC", "Flash\\x20Disk\\x20\\x20\\x20\\x20\\x20\\x20"},
    };
    EXPECT_TRUE(IsUsbDisk(disk));
    // The \x20 padding of the encoded texts must not show: one blank stands between vendor and
    // model, and none at the end.
    EXPECT_EQ(FriendlyNameFromUdev(disk), "Generic Flash Disk");

    UdevProperties plain = disk;
    plain.erase("ID_VENDOR_ENC");
    plain.erase("ID_MODEL_ENC");
    // Without the encoded texts the name comes from ID_VENDOR and ID_MODEL, and the underscore in
    // Flash_Disk has to become a blank.
    EXPECT_EQ(FriendlyNameFromUdev(plain), "Generic Flash Disk");

    UdevProperties partition = disk;
    // The bus and the path stay those of the USB disk, so DEVTYPE alone must turn the partition
    // away.
    partition["DEVTYPE"] = "partition";
    EXPECT_FALSE(IsUsbDisk(partition));
    UdevProperties sata = disk;
    // The path still runs through usb1, so an ID_BUS that is present outweighs it.
    sata["ID_BUS"] = "ata";
    EXPECT_FALSE(IsUsbDisk(sata));
    // Kernel events carry no ID_BUS: the path decides.
    UdevProperties kernelEvent = disk;
    kernelEvent.erase("ID_BUS");
    EXPECT_TRUE(IsUsbDisk(kernelEvent));
    kernelEvent["DEVPATH"] = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    EXPECT_FALSE(IsUsbDisk(kernelEvent));
}

// The CapEff line decides: the user text has its bits set in CapBnd and still fails. The mask
// 0x20000 is 1 << 17, so bit 17 is found and the next one is not. A value that is not hex, or a
// text without the line, counts as lacking the capability.
TEST(SysfsParse, RawIoCapability)
{
    const char* root = "Name:\tvelmira\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n";
    const char* user = "Name:\tvelmira\nCapEff:\t0000000000000000\nCapBnd:\t000001ffffffffff\n";
    const char* rawIoOnly = "CapEff:\t0000000000020000\n";
    const char* broken = "CapEff:\tzz\n";
    EXPECT_TRUE(HasEffectiveCapability(root, kCapSysRawIo));
    EXPECT_FALSE(HasEffectiveCapability(user, kCapSysRawIo));
    EXPECT_TRUE(HasEffectiveCapability(rawIoOnly, kCapSysRawIo));
    EXPECT_FALSE(HasEffectiveCapability(rawIoOnly, kCapSysRawIo + 1));
    EXPECT_FALSE(HasEffectiveCapability(broken, kCapSysRawIo));
    EXPECT_FALSE(HasEffectiveCapability("", kCapSysRawIo));
}

TEST(SysfsParse, MountPoint)
{
    const char* mounts = "/dev/nvme0n1p2 / ext4 rw 0 0\n"
                         "/dev/sdcd /media/other vfat rw 0 0\n"
                         "/dev/sdc1 /media/op/USB\\040DISK vfat rw 0 0\n"
                         "/dev/sdc2 /media/op/second vfat rw 0 0\n";
    // /dev/sdcd begins with /dev/sdc but is another disk, so it must be passed over. Of the two
    // partitions the one listed first wins, and the \040 in its mount point is decoded to a blank.
    EXPECT_EQ(MountPointOf(mounts, "/dev/sdc"), "/media/op/USB DISK");
    EXPECT_EQ(MountPointOf(mounts, "/dev/sdd"), std::nullopt);
    // A file system directly on the disk, with no partition number, is found too, even on a last
    // line without a newline.
    EXPECT_EQ(MountPointOf("/dev/sdd /mnt/whole vfat rw 0 0", "/dev/sdd"), "/mnt/whole");
}

} // namespace
} // namespace velmira::linuxdev
