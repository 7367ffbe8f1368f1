#pragma once
// What Port Alignment's clean-up removes from a system that remembers every disk it
// has seen (Windows: the device database, the device interfaces and the
// DeviceClasses keys of the registry), as pure rules over the entries' names, and
// the passes that walk them in their order. A backend gives each pass its list
// through a small interface (enumerate by index, remove by index); the passes decide,
// count and show the lines.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "device/cleanup_sink.h"

namespace velmira::cleanup {

// ---- Device entries (RemoveStaleDevices) ----

// The four passes over the device database, each over one enumerator, in this order.
enum class DevicePass { UsbStor, Usb, Storage, Hid };
inline constexpr std::array<DevicePass, 4> kDevicePasses{DevicePass::UsbStor, DevicePass::Usb, DevicePass::Storage,
                                                          DevicePass::Hid};
// The enumerator name of a pass: "USBSTOR", "USB", "STORAGE", "HID".
const char* EnumeratorName(DevicePass pass);

struct DeviceEntry {
    std::string instanceId;   // "USB\VID_0951&PID_1666\0019E06B0734"
    std::string serviceName;  // "USBSTOR"; empty when the device has none
};

// The line a removal shows, with the removal count n (from 0 over all passes):
// "A%d-%s", "B%d-%s", "C%d-%s", "\nH%d-%s" with the instance ID.
std::string DeviceLine(DevicePass pass, int n, std::string_view instanceId);
// Whether the pass removes the device. The STORAGE pass tests its line text, which
// carries the count n.
bool RemovesDevice(DevicePass pass, const DeviceEntry& device, int n);

// Every device of one enumerator known to the system, present or not, by index. A
// removed device leaves the list and the following ones move up.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual std::optional<DeviceEntry> At(DevicePass pass, std::size_t index) = 0;
    virtual bool Remove(DevicePass pass, std::size_t index) = 0;
};

// The four passes. Each removal is counted and shown; after one the index stays, a
// removal that fails is passed over. Events are served after every device. Returns
// the number removed.
int RunDevicePasses(DeviceSource& source, const CleanupSink& sink);

// ---- Device interfaces (RemoveStaleInterfaces, first half) ----

enum class InterfaceClass { Disk, Partition, Volume, UsbDevice, Hid };
struct InterfaceClassInfo {
    InterfaceClass cls;
    const char* guid;  // "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"
};
// The interface classes in the order they are walked.
extern const std::array<InterfaceClassInfo, 5> kInterfaceClasses;

// Whether an interface of this class is removed, by its path (compared upper-cased):
// disk, partition, volume and USB device interfaces that name "REMOVABLEMEDIA" or
// "USBSTOR"; HID interfaces of the vendors 0x0C76, 0x0930, 0x0951, 0x0A16.
bool RemovesInterface(InterfaceClass cls, std::string_view path);

// Every device interface of one class, present or not, by index; a removed one leaves
// the list.
class InterfaceSource {
public:
    virtual ~InterfaceSource() = default;
    virtual std::optional<std::string> PathAt(InterfaceClass cls, std::size_t index) = 0;
    virtual bool Remove(InterfaceClass cls, std::size_t index) = 0;
};

// Every class in order; a removal shows the interface's path and keeps the index.
// Events are served after every interface. Returns the number removed.
int RunInterfacePasses(InterfaceSource& source, const CleanupSink& sink);

// ---- Registry keys (RemoveStaleInterfaces, second half) ----

// The DeviceClasses keys under HKEY_LOCAL_MACHINE, in the order they are walked.
extern const std::array<const char*, 5> kDeviceClassKeys;

// Whether a subkey of a DeviceClasses key goes, by its upper-cased name.
bool RemovesClassKey(std::string_view subkeyName);

// The registry as the clean-up uses it; keys are full paths joined with "\".
class ClassKeyRegistry {
public:
    virtual ~ClassKeyRegistry() = default;
    // Opens a key with full access; false when it cannot be.
    virtual bool Open(const std::string& key) = 0;
    // The name of the key's subkey at index, or nullopt past the last.
    virtual std::optional<std::string> SubkeyName(const std::string& key, std::size_t index) = 0;
    // Deletes a key that has no subkeys.
    virtual bool DeleteEmpty(const std::string& key) = 0;
};

// Deletes a key with everything below it, depth first: its first child again and
// again until none is left, then the key. Stops with false at the first key that
// will not go (its first child would otherwise be tried for ever).
bool DeleteKeyTree(ClassKeyRegistry& registry, const std::string& key);

// Every DeviceClasses key that opens; a subkey whose name matches is deleted with its
// subkeys, shown by name, and the index stays; one that will not go is passed over.
// Returns the number deleted.
int RunRegistryPass(ClassKeyRegistry& registry, const CleanupSink& sink);

} // namespace velmira::cleanup
