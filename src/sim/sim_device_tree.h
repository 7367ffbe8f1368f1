#pragma once
// The device tree of the simulated bus: the disks plugged into the bus's numbered
// ports, with drive letters given out as a system would (the lowest free letter from
// C: when a disk arrives, freed when it leaves; device/drive_letters.h), location codes
// from the port's position in the simulated USB tree, and the bus's arrivals and
// removals as volume notices. An ejected disk leaves the bus (it is unplugged), unless
// a veto was set for its port. Part of velmira_sim.

#include <map>
#include <memory>
#include <mutex>

#include "device/device_tree.h"
#include "device/drive_letters.h"
#include "sim/sim_bus.h"

namespace velmira::sim {

class SimDeviceTree final : public DeviceTree {
public:
    // Takes the bus's listener for as long as it lives.
    explicit SimDeviceTree(std::shared_ptr<SimBus> bus);
    ~SimDeviceTree() override;
    SimDeviceTree(const SimDeviceTree&) = delete;
    SimDeviceTree& operator=(const SimDeviceTree&) = delete;

    std::vector<RemovableDisk> ListRemovableDisks() override;
    std::optional<RemovableDisk> FindDisk(char letter) override;
    DeviceHandle Open(char letter) override;
    void Close(DeviceHandle device) override;
    void SetVolumeListener(VolumeListener listener) override;
    std::optional<uint32_t> StorageNumberOf(DeviceHandle device) override;
    EjectReply RequestEject(const RemovableDisk& disk) override;
    const char* Name() const override { return "simulator"; }

    // Something holds the disk at this port (a program with a file open on it): every
    // eject request is vetoed with this name until it is set empty again.
    void SetEjectVeto(int port, std::string vetoName);
    // Eject requests the tree has answered, by port.
    int EjectRequests(int port);

    // The letter of the disk at a port now, a blank when none.
    char LetterOfPort(int port);

    // The location code of a bus port: its kernel-style USB name on bus 1 behind a
    // PCI host controller, through the station's location code rule.
    static int32_t LocationCodeOf(int port);

private:
    struct Volume {
        SimPresentDisk disk;
        char letter = ' ';
    };
    static std::string KeyOf(int port) { return std::to_string(port); }
    // Shared with the bus's listener, so an event already on its way when the tree
    // goes away finds the state still there.
    struct State {
        std::mutex mutex;
        std::map<int, Volume> volumes;  // by port
        DriveLetters letters;           // by port number
        VolumeListener listener;
        std::map<int, std::string> vetoes;  // by port
        std::map<int, int> ejectRequests;   // by port

        void ArriveLocked(const SimPresentDisk& disk);
        void OnBusEvent(const SimBusEvent& event);
    };
    static RemovableDisk Describe(const Volume& volume);

    std::shared_ptr<SimBus> bus_;
    std::shared_ptr<State> state_;
};

} // namespace velmira::sim
