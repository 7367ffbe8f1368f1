#pragma once
// Slot devices given up front (one handle per slot), for runs without discovery and
// for tests. SlotDevice asks TEST UNIT READY and clears a pending condition with
// REQUEST SENSE when that fails, like the device table does.

#include <array>
#include <atomic>

#include "app/job_steps.h"
#include "results/slot_board.h"

namespace velmira {

class StaticSlotDevices final : public SlotDevices {
public:
    StaticSlotDevices();
    void Assign(int slot, DeviceHandle device, uint8_t firmwareVersion);
    DeviceHandle SlotDevice(int slot) override;
    uint8_t SlotFirmwareVersion(int slot) override;

private:
    std::array<std::atomic<DeviceHandle>, kSlotCount> devices_;
    std::array<std::atomic<uint8_t>, kSlotCount> versions_;
};

} // namespace velmira
