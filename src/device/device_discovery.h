#pragma once
// Discovery of the station's disks and their slots: the start-up scan, the mapping of
// a drive letter to a slot by its USB port, opening and closing slot devices, the
// device side of volume arrival and removal, and the port reset of Port Alignment.
// Everything here runs on the window thread except SlotDevice, SlotFirmwareVersion and
// ReleaseMounts, which job threads call on their own slot.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "device/disk_eject.h"
#include "device/device_tree.h"
#include "device/port_table.h"

namespace velmira {

inline constexpr std::size_t kSlotDeviceNameChars = 19;

// One slot that a volume arrival concerns, after its device was (re)opened.
struct SlotArrival {
    int slot = -1;
    char letter = ' ';
    DeviceHandle device = kNoDevice;  // SlotDevice(slot) after the open
    uint8_t firmwareVersion = 0;      // SlotFirmwareVersion(slot)
    std::string serialNumber;         // the disk's USB serial number, empty when unknown
};

class DeviceDiscovery {
public:
    // The tree and the store must outlive this object.
    DeviceDiscovery(DeviceTree& tree, PortStore& ports);
    ~DeviceDiscovery();
    DeviceDiscovery(const DeviceDiscovery&) = delete;
    DeviceDiscovery& operator=(const DeviceDiscovery&) = delete;

    // The `VendorName` setting, which also makes a disk a station disk.
    void SetVendorName(std::string vendorName) { vendorName_ = std::move(vendorName); }

    // Reads the learned ports from section USB_PORT.
    void LoadPortTable() { ports_.Load(store_); }

    // Start-up discovery: closes all 24 entries, then opens every removable disk C:..Z:
    // that is a station disk with a slot. Returns DeviceCount.
    int ScanDevices();

    // Slot of the removable disk with this letter by its USB port, learning new ports
    // while fewer than 16 are known; -1 when there is none, and for a further unit of
    // a disk whose slot another of its units holds (it shares the port's code).
    int MapPort(char letter);

    // The disk whose storage number matches.
    std::optional<RemovableDisk> FindDiskNode(uint32_t storageNumber);

    // (Re)opens one slot entry from the letter; returns DeviceCount.
    int OpenSlotDevice(int slot, char letter);
    void CloseSlotDevice(int entry);
    void CloseAllDevices();   // all 24 entries
    void CloseSlotDevices();  // entries 0..15

    // The slot's handle; when it is set and TEST UNIT READY fails, REQUEST SENSE
    // clears the pending condition. kNoDevice for an empty slot.
    DeviceHandle SlotDevice(int slot);
    uint8_t SlotFirmwareVersion(int slot) const;
    uint32_t SlotLetterMask(int slot) const;

    // Filled slot entries. Counted from the table, so it can never drift.
    int DeviceCount() const;

    int LetterSlot(char letter) const;
    std::string SlotDeviceName(int slot) const;
    // The USB serial number of the slot's disk as the tree reported it when the slot's
    // device was opened; empty for an empty slot or a disk that reports none.
    const std::string& SlotSerialNumber(int slot) const { return slotSerial_.at(slot); }
    const PortTable& Ports() const { return ports_; }

    // The device side of a volume arrival: for each letter from C: up in the mask that
    // maps to a slot, the slot's device is reopened. The station updates the slots.
    std::vector<SlotArrival> OnVolumeArrival(uint32_t unitMask);
    // The device side of a removal: for each letter from C: up whose last slot is
    // 0..15 and whose slot holds no other letter's disk, the slot's device is closed.
    // The letter's slot is forgotten. Returns those slots.
    std::vector<int> OnVolumeRemoval(uint32_t unitMask);

    // Port Alignment, device steps. First the stale disk devices and their traces are
    // removed (each line to the sink as it is made); later the port table, the letter
    // map and the USB_PORT keys are reset, so the next arrivals learn the ports in plug
    // order.
    void RemoveStaleDevices(const CleanupSink& sink) { tree_.RemoveStaleDevices(sink); }
    void RemoveStaleInterfaces(const CleanupSink& sink) { tree_.RemoveStaleInterfaces(sink); }
    void ResetPorts();

    // The Eject button's device steps for one slot: the storage number of its device,
    // the slot's device closed, the disk with that number asked to leave (three
    // attempts). A slot without a device does nothing (NoNumber).
    SlotEject EjectSlot(int slot);
    // The tree's ReleaseMounts; jobs call it on their own disk's handle.
    EjectReply ReleaseMounts(DeviceHandle device) { return tree_.ReleaseMounts(device); }
    // The disk the slot's letter names now, for the slot information; nullopt when the
    // slot is empty.
    std::optional<RemovableDisk> SlotDisk(int slot);

private:
    void FillEntry(int slot, DeviceHandle handle, char letter, uint8_t version);
    bool IsFurtherUnit(int slot, char letter, int32_t code);

    DeviceTree& tree_;
    PortStore& store_;
    std::string vendorName_;
    DeviceTable table_;
    PortTable ports_;
    std::array<int, 26> letterSlot_;
    std::array<std::string, kSlotEntries> slotDeviceName_;
    std::array<std::string, kSlotEntries> slotSerial_;
};

} // namespace velmira
