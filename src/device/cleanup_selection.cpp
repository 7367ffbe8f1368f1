/*
 * Sorts out which remembered devices, interfaces and registry keys are to go, by looking for fixed
 * fragments in their names, and removes them through the source or registry handed in. Each walk
 * asks for the entry at an index, puts it to its rule and tries the removal. A success leaves the
 * index alone, because the next entry has moved into that place; a kept or stubborn entry moves
 * the index on, which is what ends the loop. The walks share no state.
 */
#include "device/cleanup_selection.h"

#include <algorithm>
#include <cctype>

#include "platform/log_format.h"

namespace velmira::cleanup {

namespace {

std::string Upper(std::string_view text)
{
    std::string out(text);
    // The character goes through unsigned char because toupper is undefined for negative values,
    // which plain char can give for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The search is case-sensitive and the fragments are in capitals, so callers pass the text through
// Upper first.
bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// The USB and HID passes: the mass-storage service, or an identity the station's
// disks have had (the controller's default, the vendors it was sold under, none).
bool IsStationUsbDevice(const DeviceEntry& device)
{
    // The service name settles it alone, whatever the vendor. A device without it can still match
    // by identity: "usb\vid_0951&pid_1666\0019" goes because of VID_0951, while VID_0C76 needs
    // PID_0005 as well.
    if (Upper(device.serviceName) == "USBSTOR")
        return true;
    return ContainsAny(Upper(device.instanceId),
                       {"VID_0000&PID_0000", "VID_0C76&PID_0005", "VID_0951", "VID_0A16", "VID_0930"});
}

} // namespace

const char* EnumeratorName(DevicePass pass)
{
    switch (pass) {
    case DevicePass::UsbStor:
        return "USBSTOR";
    case DevicePass::Usb:
        return "USB";
    case DevicePass::Storage:
        return "STORAGE";
    case DevicePass::Hid:
        return "HID";
    }
    return "";
}

std::string DeviceLine(DevicePass pass, int n, std::string_view instanceId)
{
    const std::string id(instanceId);
    switch (pass) {
    case DevicePass::UsbStor:
        return StrPrintf("A%d-%s", n, id.c_str());
    case DevicePass::Usb:
        return StrPrintf("B%d-%s", n, id.c_str());
    case DevicePass::Storage:
        return StrPrintf("C%d-%s", n, id.c_str());
    case DevicePass::Hid:
        return StrPrintf("\nH%d-%s", n, id.c_str());
    }
    return id;
}

bool RemovesDevice(DevicePass pass, const DeviceEntry& device, int n)
{
    switch (pass) {
    case DevicePass::UsbStor:
        return true;
    case DevicePass::Usb:
    case DevicePass::Hid:
        return IsStationUsbDevice(device);
    case DevicePass::Storage:
        // The text is searched as it stands, without upper-casing. The "C12-" in front cannot
        // create or break a match, so the count does not alter the answer.
        return DeviceLine(pass, n, device.instanceId).find("REMOVABLEMEDIA") != std::string::npos;
    }
    return false;
}

int RunDevicePasses(DeviceSource& source, const CleanupSink& sink)
{
    // The count runs on across the passes: after A0 and A1 the first USB removal shows as B2. A
    // failed removal uses up no number.
    int n = 0;
    for (DevicePass pass : kDevicePasses) {
        std::size_t index = 0;
        while (const auto device = source.At(pass, index)) {
            // Remove is reached only when the rule matches. The entry is a copy taken beforehand,
            // so its ID can still be shown once the device has left the list.
            if (RemovesDevice(pass, *device, n) && source.Remove(pass, index)) {
                sink.Show(DeviceLine(pass, n, device->instanceId));
                ++n;
            } else {
                ++index;
            }
            sink.Dispatch();
        }
    }
    return n;
}

const std::array<InterfaceClassInfo, 5> kInterfaceClasses{{
    {InterfaceClass::Disk, "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"},
    {InterfaceClass::Partition, "{53F5630A-B6BF-11D0-94F2-00A0C91EFB8B}"},
    {InterfaceClass::Volume, "{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}"},
    {InterfaceClass::UsbDevice, "{A5DCBF10-6530-11D2-901F-00C04FB951ED}"},
    {InterfaceClass::Hid, "{4D1E55B2-F16F-11CF-88CB-001111000030}"},
}};

bool RemovesInterface(InterfaceClass cls, std::string_view path)
{
    const std::string upper = Upper(path);
    // HID paths are judged by vendor alone, so VID_0C76 matches here with any product, unlike in
    // the device passes. The other classes are judged by the storage names and never by vendor.
    if (cls == InterfaceClass::Hid)
        return ContainsAny(upper, {"VID_0C76", "VID_0930", "VID_0951", "VID_0A16"});
    return ContainsAny(upper, {"REMOVABLEMEDIA", "USBSTOR"});
}

int RunInterfacePasses(InterfaceSource& source, const CleanupSink& sink)
{
    int removed = 0;
    for (const InterfaceClassInfo& info : kInterfaceClasses) {
        std::size_t index = 0;
        while (const auto path = source.PathAt(info.cls, index)) {
            if (RemovesInterface(info.cls, *path) && source.Remove(info.cls, index)) {
                sink.Show(*path);
                ++removed;
            } else {
                ++index;
            }
            sink.Dispatch();
        }
    }
    return removed;
}

const std::array<const char*, 5> kDeviceClassKeys{
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{53f5630a-b6bf-11d0-94f2-00a0c91efb8b}",
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}",
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{4d1e55b2-f16f-11cf-88cb-001111000030}",
};

bool RemovesClassKey(std::string_view subkeyName)
{
    // One list serves all the class keys. VID_0000 and VID_0930 match with any product, VID_0C76
    // only together with PID_0005.
    return ContainsAny(Upper(subkeyName), {"REMOVABLEMEDIA", "PROD_USB_MASS_STORAGE", "VID_0C76&PID_0005", "VID_0930",
                                           "VID_0951", "VID_0A16", "USBSTOR", "VID_0000"});
}

bool DeleteKeyTree(ClassKeyRegistry& registry, const std::string& key)
{
    if (!registry.Open(key))
        return false;
    // Index 0 is right each time because the child just deleted has left the list. For a key K
    // holding A, which holds X, the order is X, A, K. A failure does not restore what was already
    // deleted below.
    while (const auto child = registry.SubkeyName(key, 0))
        if (!DeleteKeyTree(registry, key + "\\" + *child))
            return false;
    return registry.DeleteEmpty(key);
}

int RunRegistryPass(ClassKeyRegistry& registry, const CleanupSink& sink)
{
    int deleted = 0;
    for (const char* classKey : kDeviceClassKeys) {
        const std::string key = classKey;
        // A class key that does not open is passed over and the remaining ones are still walked.
        if (!registry.Open(key))
            continue;
        std::size_t index = 0;
        while (const auto name = registry.SubkeyName(key, index)) {
            if (RemovesClassKey(*name) && DeleteKeyTree(registry, key + "\\" + *name)) {
                sink.Show(*name);
                ++deleted;
            } else {
                ++index;
            }
        }
    }
    return deleted;
}

} // namespace velmira::cleanup
