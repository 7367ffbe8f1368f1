// The clean-up's selection rules and passes on captured-style lists of a Windows
// station's device database, interfaces and DeviceClasses keys.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "device/cleanup_selection.h"

namespace velmira::cleanup {
namespace {

TEST(CleanupSelection, DeviceRules)
{
    struct Case {
        DevicePass pass;
        const char* id;
        const char* service;
        bool removed;
    };
    // Each pass has its own test, so the same words can count in one and not in another. In the
    // USB pass, vendors 0C76 and 0000 match with a single product each, 0005 and 0000, while 0951
    // is found in mixed case as well. The service alone is enough for an unknown vendor such as
    // 1234.
    const Case cases[] = {
        {DevicePass::UsbStor, "USBSTOR\\DISK&VEN_KINGSTON&PROD_DT\\001", "disk", true},
        {DevicePass::UsbStor, "USBSTOR\\CDROM&VEN_X\\1", "", true},
        // USB: the mass-storage service in any case, or a vendor the station knows.
        {DevicePass::Usb, "USB\\VID_1234&PID_5678\\A", "usbstor", true},
        {DevicePass::Usb, "USB\\VID_1234&PID_5678\\A", "USBSTOR", true},
        {DevicePass::Usb, "USB\\Vid_0951&Pid_1666\\0019E06B", "", true},
        {DevicePass::Usb, "USB\\VID_0C76&PID_0005\\5&1", "", true},
        {DevicePass::Usb, "USB\\VID_0C76&PID_0006\\5&1", "", false},  // only the controller's default product
        {DevicePass::Usb, "USB\\VID_0000&PID_0000\\5&1", "", true},
        {DevicePass::Usb, "USB\\VID_0000&PID_0001\\5&1", "", false},
        {DevicePass::Usb, "USB\\VID_0A16&PID_1111\\1", "", true},
        {DevicePass::Usb, "USB\\VID_0930&PID_6545\\1", "", true},
        {DevicePass::Usb, "USB\\VID_046D&PID_C077\\5&1", "HidUsb", false},  // a mouse stays
        {DevicePass::Usb, "USB\\ROOT_HUB20\\4&1", "usbhub", false},
        // STORAGE: only removable media, compared as the line shows it.
        {DevicePass::Storage, "STORAGE\\REMOVABLEMEDIA\\7&2A1D&0&RM", "", true},
        {DevicePass::Storage, "STORAGE\\VOLUME\\{1}", "", false},
        {DevicePass::Storage, "STORAGE\\RemovableMedia\\7&1", "", false},
        // HID: the test of the USB pass.
        {DevicePass::Hid, "HID\\VID_0951&PID_16A4\\7&1", "", true},
        {DevicePass::Hid, "HID\\VID_046D&PID_C077\\7&1", "mouhid", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemovesDevice(c.pass, {c.id, c.service}, 3), c.removed) << EnumeratorName(c.pass) << " " << c.id;
}

TEST(CleanupSelection, DeviceLinesCarryTheCountAndTheInstanceId)
{
    EXPECT_EQ(DeviceLine(DevicePass::UsbStor, 0, "USBSTOR\\X"), "A0-USBSTOR\\X");
    EXPECT_EQ(DeviceLine(DevicePass::Usb, 12, "USB\\Y"), "B12-USB\\Y");
    EXPECT_EQ(DeviceLine(DevicePass::Storage, 7, "STORAGE\\Z"), "C7-STORAGE\\Z");
    // A HID line starts with a line break, which the other three passes do not have. Code that
    // compares or splits these lines must allow for it.
    EXPECT_EQ(DeviceLine(DevicePass::Hid, 40, "HID\\W"), "\nH40-HID\\W");
}

TEST(CleanupSelection, InterfaceRules)
{
    struct Case {
        InterfaceClass cls;
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {InterfaceClass::Disk, "\\\\?\\usbstor#disk&ven_kingston#001#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", true},
        {InterfaceClass::Disk, "\\\\?\\ide#diskst3500418as#5&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", false},
        {InterfaceClass::Partition, "\\\\?\\storage#removablemedia#7&1#{53f5630a-b6bf-11d0-94f2-00a0c91efb8b}", true},
        {InterfaceClass::Volume, "\\\\?\\STORAGE#RemovableMedia#7&2&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", true},
        {InterfaceClass::Volume, "\\\\?\\STORAGE#Volume#{1}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", false},
        {InterfaceClass::UsbDevice, "\\\\?\\usb#vid_0951&pid_1666#001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", false},
        {InterfaceClass::UsbDevice, "\\\\?\\usbstor#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true},
        // HID interfaces go by vendor alone, in any case.
        {InterfaceClass::Hid, "\\\\?\\hid#vid_0951&pid_16a4#7&1#{4d1e55b2-f16f-11cf-88cb-001111000030}", true},
        {InterfaceClass::Hid, "\\\\?\\HID#VID_0C76&PID_1600#7&1#{4d1e55b2-f16f-11cf-88cb-001111000030}", true},
        {InterfaceClass::Hid, "\\\\?\\hid#vid_046d&pid_c077#7&1#{4d1e55b2-f16f-11cf-88cb-001111000030}", false},
        {InterfaceClass::Hid, "\\\\?\\hid#usbstor#1", false},
    };
    // What counts depends on the class. A known vendor is not enough for a USB device interface,
    // whose path must contain usbstor, while for HID it is the other way round and usbstor alone
    // does nothing. Removable media match in small and mixed letters here, unlike in the device
    // pass for STORAGE.
    for (const Case& c : cases)
        EXPECT_EQ(RemovesInterface(c.cls, c.path), c.removed) << c.path;
}

TEST(CleanupSelection, ClassKeyRules)
{
    const std::pair<const char*, bool> cases[] = {
        {"##?#USBSTOR#Disk&Ven_Generic&Prod_Flash_Disk#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", true},
        {"##?#STORAGE#RemovableMedia#7&1#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", true},
        {"##?#USB#Vid_0951&Pid_1666#0019#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true},
        {"##?#USB#VID_0C76&PID_0005#1#{a5dcbf10}", true},
        {"##?#USB#VID_0C76&PID_0006#1#{a5dcbf10}", false},
        {"##?#USB#VID_0000&PID_0001#1#{a5dcbf10}", true},
        {"##?#SCSI#Disk&Ven_&Prod_USB_Mass_Storage#1", true},
        {"##?#HID#Vid_0a16&Pid_2000#1", true},
        {"##?#HID#VID_0930&PID_6545#1", true},
        {"##?#IDE#DiskST3500418AS#5&1#{53f56307}", false},
        {"##?#HID#VID_046D&PID_C077#7&1", false},
    };
    // These rules are wider than those for devices: VID_0000&PID_0001 is removed here but kept by
    // the USB pass, and a SCSI key goes because its name contains USB_Mass_Storage. Vendor 0C76
    // still needs product 0005.
    for (const auto& [name, removed] : cases)
        EXPECT_EQ(RemovesClassKey(name), removed) << name;
}

// A device list as the system keeps it: a removal takes the entry out and the ones
// after it move up; some entries refuse to go.
class ListedDevices : public DeviceSource {
public:
    std::map<DevicePass, std::vector<DeviceEntry>> lists;
    std::set<std::string> refusing;
    std::optional<DeviceEntry> At(DevicePass pass, std::size_t index) override
    {
        // Looking up a pass that was never filled creates an empty list, so a test sets only the
        // lists it needs.
        const auto& list = lists[pass];
        // No value past the end is how the caller learns that the list is finished.
        if (index >= list.size())
            return std::nullopt;
        return list[index];
    }
    // The index is not checked, so it must be one for which At has just returned an entry.
    bool Remove(DevicePass pass, std::size_t index) override
    {
        auto& list = lists[pass];
        // A refusal leaves the list as it was, so the caller has to go on to the next index;
        // asking for the same one again would never end.
        if (refusing.contains(list[index].instanceId))
            return false;
        // The entry after the removed one now has its index. A caller that moved on after a
        // success would skip it: with A and B next to each other, B would stay.
        list.erase(list.begin() + static_cast<long>(index));
        return true;
    }
};

TEST(CleanupPasses, DevicePassesRemoveInOrderAndKeepTheIndexAfterARemoval)
{
    ListedDevices devices;
    // A and B are neighbours, which catches an index moved on after a removal. C stands behind the
    // device that refuses, which catches a pass that stops at a failure.
    devices.lists[DevicePass::UsbStor] = {{"USBSTOR\\A", ""}, {"USBSTOR\\B", ""}, {"USBSTOR\\STUCK", ""}, {"USBSTOR\\C", ""}};
    devices.lists[DevicePass::Usb] = {{"USB\\ROOT_HUB20\\1", "usbhub"}, {"USB\\VID_0951&PID_1\\1", ""},
                                      {"USB\\VID_0951&PID_1\\2", ""}};
    devices.lists[DevicePass::Storage] = {{"STORAGE\\VOLUME\\1", ""}, {"STORAGE\\REMOVABLEMEDIA\\1", ""}};
    devices.lists[DevicePass::Hid] = {{"HID\\VID_0C76&PID_0005\\1", ""}};
    devices.refusing = {"USBSTOR\\STUCK"};
    std::vector<std::string> lines;
    int dispatched = 0;
    const int removed = RunDevicePasses(devices, {[&](const std::string& l) { lines.push_back(l); }, [&] { ++dispatched; }});
    // Three devices go from USBSTOR, two from USB, and one each from STORAGE and HID.
    EXPECT_EQ(removed, 7);
    // The number runs on through the passes instead of starting again at 0, and a refused device
    // uses none up: C gets A2 directly after B's A1, and the first USB line is B3.
    EXPECT_EQ(lines, (std::vector<std::string>{"A0-USBSTOR\\A", "A1-USBSTOR\\B", "A2-USBSTOR\\C", "B3-USB\\VID_0951&PID_1\\1",
                                               "B4-USB\\VID_0951&PID_1\\2", "C5-STORAGE\\REMOVABLEMEDIA\\1",
                                               "\nH6-HID\\VID_0C76&PID_0005\\1"}));
    // Left: the device that refused, and the ones no rule names.
    EXPECT_EQ(devices.lists[DevicePass::UsbStor].size(), 1u);
    EXPECT_EQ(devices.lists[DevicePass::Usb].size(), 1u);
    EXPECT_EQ(devices.lists[DevicePass::Storage].size(), 1u);
    // The 3 are the devices looked at and kept: the one that refused, the root hub and the volume.
    EXPECT_EQ(dispatched, 7 + 3) << "events served after every device looked at";
}

// A list that behaves like the one for devices, with later paths moving up after a removal, but in
// which every removal succeeds.
class ListedInterfaces : public InterfaceSource {
public:
    std::map<InterfaceClass, std::vector<std::string>> lists;
    std::optional<std::string> PathAt(InterfaceClass cls, std::size_t index) override
    {
        const auto& list = lists[cls];
        // The path is wrapped in an optional because both sides of the conditional need a common
        // type, which a plain string and nullopt do not have.
        return index < list.size() ? std::optional(list[index]) : std::nullopt;
    }
    bool Remove(InterfaceClass cls, std::size_t index) override
    {
        auto& list = lists[cls];
        list.erase(list.begin() + static_cast<long>(index));
        return true;
    }
};

TEST(CleanupPasses, InterfacePassesWalkTheClassesInOrder)
{
    ListedInterfaces interfaces;
    // The HID list is filled first on purpose of the check: the lines must still come out as disk,
    // volume and HID, in the order of the classes.
    interfaces.lists[InterfaceClass::Hid] = {"\\\\?\\hid#vid_0951&pid_1#1"};
    interfaces.lists[InterfaceClass::Disk] = {"\\\\?\\usbstor#disk#1", "\\\\?\\usbstor#disk#2", "\\\\?\\ide#disk#1"};
    interfaces.lists[InterfaceClass::Volume] = {"\\\\?\\storage#removablemedia#1"};
    std::vector<std::string> lines;
    // The second callback is left empty, so a pass has to work without one.
    EXPECT_EQ(RunInterfacePasses(interfaces, {[&](const std::string& l) { lines.push_back(l); }, {}}), 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"\\\\?\\usbstor#disk#1", "\\\\?\\usbstor#disk#2",
                                               "\\\\?\\storage#removablemedia#1", "\\\\?\\hid#vid_0951&pid_1#1"}));
    // Both neighbouring usbstor disks are gone, so the index stayed in place after the first
    // removal.
    EXPECT_EQ(interfaces.lists[InterfaceClass::Disk], std::vector<std::string>{"\\\\?\\ide#disk#1"});
}

// A registry of keys by full path; keys listed in `locked` cannot be deleted.
class MemoryRegistry : public ClassKeyRegistry {
public:
    std::set<std::string> keys;
    std::set<std::string> locked;
    bool Open(const std::string& key) override { return keys.contains(key); }
    // Finds the direct children of a key by their paths, in the sorted order of the set. Since the
    // position is counted afresh on each call, deleting a child moves the later ones down by one.
    std::optional<std::string> SubkeyName(const std::string& key, std::size_t index) override
    {
        std::size_t n = 0;
        // A path counts when it starts with the key and a backslash and has no further backslash:
        // below A, "A\B" counts and "A\B\C" does not. The position is compared last, so n grows
        // only for real children.
        for (const std::string& k : keys)
            if (k.size() > key.size() + 1 && k.compare(0, key.size() + 1, key + "\\") == 0 &&
                k.find('\\', key.size() + 1) == std::string::npos && n++ == index)
                return k.substr(key.size() + 1);
        return std::nullopt;
    }
    bool DeleteEmpty(const std::string& key) override
    {
        // A key with children is refused, as the Windows registry does, so the caller must delete
        // from the deepest key upwards.
        if (locked.contains(key) || SubkeyName(key, 0))
            return false;
        // Erasing returns how many keys were removed, so a key that does not exist gives false.
        return keys.erase(key) == 1;
    }
};

TEST(CleanupPasses, ARegistryKeyGoesWithEverythingBelowIt)
{
    const std::string volumes = kDeviceClassKeys[2];
    // The name belongs to a volume, but it has USBSTOR inside it, so the match cannot depend on
    // how the name begins.
    const std::string kingston = "##?#STORAGE#Volume#_??_USBSTOR#Disk&Ven_Kingston#Vid_0951#{53f5630d}";
    const std::string ide = "##?#STORAGE#Volume#{ide}#{53f5630d}";
    MemoryRegistry registry;
    // Only the class key and what lies below it are listed. Open looks up the exact path, so no
    // parent keys are needed, and the other class keys simply do not open.
    registry.keys = {volumes,
                     volumes + "\\" + kingston,
                     volumes + "\\" + kingston + "\\#",
                     volumes + "\\" + kingston + "\\#\\Control",
                     volumes + "\\" + kingston + "\\Device Parameters",
                     volumes + "\\" + ide,
                     volumes + "\\" + ide + "\\#"};
    std::vector<std::string> lines;
    // The result counts matching keys, not deletions: four paths disappear here, the key itself
    // and three below it, but the count is 1 and a single line is reported.
    EXPECT_EQ(RunRegistryPass(registry, {[&](const std::string& l) { lines.push_back(l); }, {}}), 1);
    EXPECT_EQ(lines, std::vector<std::string>{kingston});
    // The other volume keeps its child too, so nothing below a key that does not match is touched.
    EXPECT_EQ(registry.keys, (std::set<std::string>{volumes, volumes + "\\" + ide, volumes + "\\" + ide + "\\#"}));
}

TEST(CleanupPasses, AKeyThatWillNotGoIsPassedOverAndTheNextTried)
{
    const std::string disks = kDeviceClassKeys[0];
    MemoryRegistry registry;
    const std::string first = "##?#USBSTOR#Disk#1";
    const std::string second = "##?#USBSTOR#Disk#2";
    registry.keys = {disks, disks + "\\" + first, disks + "\\" + first + "\\#", disks + "\\" + second};
    // The lock is on the child, and that is enough to hold the parent: DeleteEmpty refuses a key
    // that still has something below it.
    registry.locked = {disks + "\\" + first + "\\#"};  // a child the station may not delete
    std::vector<std::string> lines;
    // The first key stays at index 0, so the pass must move past it to reach the second. Neither
    // the count nor the lines include the key that stayed.
    EXPECT_EQ(RunRegistryPass(registry, {[&](const std::string& l) { lines.push_back(l); }, {}}), 1);
    EXPECT_EQ(lines, std::vector<std::string>{second});
    EXPECT_TRUE(registry.keys.contains(disks + "\\" + first));
}

} // namespace
} // namespace velmira::cleanup
