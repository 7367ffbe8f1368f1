#pragma once
// A device tree that counts the volume notices the window thread has handled. A
// simulated bus plugs on its own timer thread, which may run late under load; a
// driver that waits for disks (the CLI's Start after a plug schedule) waits for the
// station to have seen every change instead of trusting the schedule's times.

#include <memory>

#include "device/device_tree.h"

namespace velmira {

class NoticeCountingTree final : public DeviceTree {
public:
    explicit NoticeCountingTree(std::unique_ptr<DeviceTree> inner) : inner_(std::move(inner)) {}

    std::vector<RemovableDisk> ListRemovableDisks() override { return inner_->ListRemovableDisks(); }
    std::optional<RemovableDisk> FindDisk(char letter) override { return inner_->FindDisk(letter); }
    DeviceHandle Open(char letter) override { return inner_->Open(letter); }
    void Close(DeviceHandle device) override { inner_->Close(device); }
    uint32_t VolumeSizeMB(char letter) override { return inner_->VolumeSizeMB(letter); }
    std::string AccessProblem() override { return inner_->AccessProblem(); }
    void RemoveStaleDevices(const CleanupSink& sink) override { inner_->RemoveStaleDevices(sink); }
    void RemoveStaleInterfaces(const CleanupSink& sink) override { inner_->RemoveStaleInterfaces(sink); }
    std::optional<uint32_t> StorageNumberOf(DeviceHandle device) override { return inner_->StorageNumberOf(device); }
    EjectReply RequestEject(const RemovableDisk& disk) override { return inner_->RequestEject(disk); }
    EjectReply ReleaseMounts(DeviceHandle device) override { return inner_->ReleaseMounts(device); }
    const char* Name() const override { return inner_->Name(); }
    void SetVolumeListener(VolumeListener listener) override;

    // Notices handled on the window thread so far. Window thread only.
    int Arrivals() const { return counts_->arrivals; }
    int Removals() const { return counts_->removals; }

private:
    // Shared with the queued counts, so a count still queued when the tree goes away
    // finds its place.
    struct Counts {
        int arrivals = 0;
        int removals = 0;
    };
    std::unique_ptr<DeviceTree> inner_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

} // namespace velmira
