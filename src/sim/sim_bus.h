#pragma once
// The simulated USB bus: the disks plugged into the station's ports, their presence
// (a disk on the bus has a DeviceHandle; after a reset it is away for a while and
// comes back with a new one) and the arrival / removal notices a device-discovery
// backend turns into the station's volume arrival and removal.
//
// Ports are numbered 1..kMaxPort. The simulated tree has one root hub (bus 1) with
// eight 4-port hubs: port p sits on hub (p-1)/4+1, hub port (p-1)%4+1, and its
// location string is the kernel's USB device name of that position, "1-<hub>.<port>"
// (port 1 = "1-1.1", port 6 = "1-2.2", port 16 = "1-4.4").
//
// Threads: every operation may be called from any thread. The listener is called
// without the bus lock held, one event at a time and in the order the changes
// happened, either on the thread that made the change or on the bus's timer thread
// (reset returns and scheduled plugs). The listener may call back into the bus.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/scsi_command.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

struct SimPresentDisk {
    int port = 0;
    std::string location;      // "1-2.3"
    std::string friendlyName;  // "MORVANTE USB Flash Disk USB Device"
    DeviceHandle handle = kNoDevice;
    std::string serialNumber;  // the disk's USB serial number (SimDisk::UsbSerialNumber)
};

struct SimBusEvent {
    enum class Kind : uint8_t { Arrived, Removed };
    Kind kind = Kind::Arrived;
    SimPresentDisk disk;  // for Removed, the handle that is no longer valid
};

class SimBus {
public:
    static constexpr int kMaxPort = 32;
    using Listener = std::function<void(const SimBusEvent&)>;

    SimBus();
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Puts a disk into a free port; it arrives at once. Returns its handle, or
    // kNoDevice when the port number is out of range, the port is taken or disk is null.
    DeviceHandle Plug(int port, std::shared_ptr<SimDisk> disk);
    // Takes the disk out of a port (also while it is away after a reset) and returns
    // it; a removal notice follows when it was on the bus. Null when the port is empty.
    std::shared_ptr<SimDisk> Unplug(int port);

    // Hot-plug by schedule, in station milliseconds from now (StationClock()).
    void SchedulePlug(int port, std::shared_ptr<SimDisk> disk, uint32_t afterMs);
    void ScheduleUnplug(int port, uint32_t afterMs);

    // Disks on the bus now, by port.
    std::vector<SimPresentDisk> Present() const;
    // The disk at a port (on the bus or away), or null.
    std::shared_ptr<SimDisk> DiskAt(int port) const;
    // The disk behind a handle that is valid now, or null.
    std::shared_ptr<SimDisk> DiskOf(DeviceHandle handle) const;

    void SetListener(Listener listener);

    // Runs one command on the disk behind `handle`. A handle that is not on the bus
    // (never handed out, unplugged, or away after a reset) fails with ENODEV.
    bool Execute(DeviceHandle handle, ScsiCommand& command);

    static std::string LocationOf(int port);
    static std::string FriendlyNameOf(const SimDiskModel& model);

private:
    struct Port {
        std::shared_ptr<SimDisk> disk;
        DeviceHandle handle = kNoDevice;  // kNoDevice while away
        uint64_t generation = 0;          // bumps on every plug, so stale returns are dropped
    };
    struct Timed {
        enum class Kind : uint8_t { Return, Plug, Unplug } kind;
        int port;
        uint64_t generation;
        std::shared_ptr<SimDisk> disk;
    };

    void ArriveLocked(int port, Port& p);
    std::shared_ptr<SimDisk> UnplugLocked(int port);
    void ScheduleLocked(uint32_t afterMs, Timed timed);
    void Deliver(std::unique_lock<std::mutex>& lock);
    void TimerLoop();
    SimPresentDisk DescribeLocked(int port, const Port& p) const;

    const uint64_t id_;  // tells this bus from any earlier one at the same address
    mutable std::mutex mutex_;
    std::map<int, Port> ports_;
    // The handle on the bus at each port (kNoDevice when none), written under the lock and
    // read without it by DiskOf.
    std::array<std::atomic<DeviceHandle>, kMaxPort + 1> liveHandles_;
    std::map<DeviceHandle, int> handles_;
    DeviceHandle nextHandle_ = 1;
    uint64_t nextGeneration_ = 1;
    Listener listener_;
    std::deque<SimBusEvent> events_;
    bool delivering_ = false;

    uint64_t NowLocked();

    std::multimap<uint64_t, Timed> timed_;  // keyed by station ms on NowLocked()'s scale
    uint32_t lastTick_ = 0;
    uint64_t elapsedMs_ = 0;
    std::condition_variable timerWake_;
    std::thread timer_;
    bool stopping_ = false;
};

} // namespace velmira::sim
