/*
 * Holds a fixed handle and firmware version per slot in atomics; an out-of-range slot is ignored
 * on writing and reads as no device or version 0.
 */
#include "app/static_slot_devices.h"

#include "device/scsi_commands.h"

namespace velmira {

StaticSlotDevices::StaticSlotDevices()
{
    for (auto& d : devices_)
        d = kNoDevice;
    for (auto& v : versions_)
        v = 0;
}

void StaticSlotDevices::Assign(int slot, DeviceHandle device, uint8_t firmwareVersion)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    devices_[slot] = device;
    versions_[slot] = firmwareVersion;
}

DeviceHandle StaticSlotDevices::SlotDevice(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return kNoDevice;
    const DeviceHandle device = devices_[slot];
    // A disk that is not ready keeps its handle: the outcome of both commands is dropped.
    if (device != kNoDevice && !TestUnitReady(device))
        RequestSense(device);
    return device;
}

uint8_t StaticSlotDevices::SlotFirmwareVersion(int slot)
{
    return slot >= 0 && slot < kSlotCount ? versions_[slot].load() : 0;
}

} // namespace velmira
