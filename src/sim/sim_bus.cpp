/*
 * Keeps the plugged disks by port and by handle under one mutex and queues their arrivals and
 * removals as events. The methods ending in Locked expect the caller to hold that mutex; they
 * change the maps and queue events, and Deliver then hands these to the listener. Delayed plugs,
 * unplugs and reset returns wait in timed_ until the timer thread finds them due. Execute looks
 * its disk up through DiskOf, runs the command without the bus lock, and only afterwards takes the
 * lock to carry out a reset or vanish the disk asked for.
 */
#include "sim/sim_bus.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira::sim {

namespace {
// Ids start at 1, so a thread's fresh RememberedDisk, with bus 0, matches no bus.
std::atomic<uint64_t> g_nextBusId{1};

// The last handle each thread looked up. Every command of a job looks up the same
// handle, and sixteen jobs sending at once would otherwise queue on the bus lock; the
// answer holds while the port still shows that handle (handles are never reused).
struct RememberedDisk {
    uint64_t bus = 0;
    DeviceHandle handle = kNoDevice;
    int port = 0;
    std::weak_ptr<SimDisk> disk;  // weak: an unplugged disk is not kept alive by a lookup
};
thread_local RememberedDisk t_remembered;

std::string Trimmed(const std::string& s)
{
    const auto end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}
} // namespace

SimBus::SimBus() : id_(g_nextBusId++), lastTick_(StationClock().TickCount())
{
    for (auto& handle : liveHandles_)
        handle.store(kNoDevice, std::memory_order_relaxed);
}

SimBus::~SimBus()
{
    {
        // Set under the mutex because TimerLoop tests the flag with it held; otherwise the wake-up
        // could fall between its test and its untimed wait and be lost.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    timerWake_.notify_all();
    if (timer_.joinable())
        timer_.join();
    // A disk holds its whole flash in memory: sixteen freed one after the other took
    // longer than saving them. When this bus is the last to hold several disks, each is
    // freed on a thread of its own.
    std::vector<std::shared_ptr<SimDisk>> disks;
    // A use count of 1 means the bus is the sole owner; a disk held elsewhere is left to its other
    // owner. The maps are read without the lock, as the timer thread has been joined.
    for (auto& [port, p] : ports_)
        if (p.disk && p.disk.use_count() == 1)
            disks.push_back(std::move(p.disk));
    for (auto& [due, timed] : timed_)
        if (timed.disk && timed.disk.use_count() == 1)
            disks.push_back(std::move(timed.disk));
    if (disks.size() < 2)
        return;
    // Each jthread joins when the vector is destroyed, so the destructor returns only after the
    // disks are freed.
    std::vector<std::jthread> frees;
    for (auto& disk : disks)
        frees.emplace_back([d = std::move(disk)]() mutable { d.reset(); });
}

std::string SimBus::LocationOf(int port)
{
    return StrPrintf("1-%d.%d", (port - 1) / 4 + 1, (port - 1) % 4 + 1);
}

std::string SimBus::FriendlyNameOf(const SimDiskModel& model)
{
    std::string name = Trimmed(model.vendor);
    const std::string product = Trimmed(model.product);
    if (!product.empty())
        name += (name.empty() ? "" : " ") + product;
    return name + " USB Device";
}

SimPresentDisk SimBus::DescribeLocked(int port, const Port& p) const
{
    return SimPresentDisk{port, LocationOf(port), FriendlyNameOf(p.disk->Model()), p.handle,
                          p.disk->UsbSerialNumber()};
}

uint64_t SimBus::NowLocked()
{
    const uint32_t tick = StationClock().TickCount();
    // The unsigned 32-bit difference survives a wrap of the tick counter: from 0xFFFFFFF0 to
    // 0x00000010 it adds 32 ms. The 64-bit sum therefore keeps rising, as the keys of timed_ need.
    elapsedMs_ += static_cast<uint32_t>(tick - lastTick_);
    lastTick_ = tick;
    return elapsedMs_;
}

void SimBus::ArriveLocked(int port, Port& p)
{
    p.handle = nextHandle_++;
    handles_[p.handle] = port;
    // Publishes the handle for DiskOf's lookup without the lock; the release store pairs with its
    // acquire load.
    liveHandles_[port].store(p.handle, std::memory_order_release);
    events_.push_back({SimBusEvent::Kind::Arrived, DescribeLocked(port, p)});
}

DeviceHandle SimBus::Plug(int port, std::shared_ptr<SimDisk> disk)
{
    std::unique_lock lock(mutex_);
    if (port < 1 || port > kMaxPort || !disk || ports_.count(port) != 0)
        return kNoDevice;
    Port& p = ports_[port];
    p.disk = std::move(disk);
    p.generation = nextGeneration_++;
    ArriveLocked(port, p);
    // Copied before Deliver, which drops the lock while the listener runs: an unplug in that time
    // would erase the port and leave p dangling.
    const DeviceHandle handle = p.handle;
    Deliver(lock);
    return handle;
}

std::shared_ptr<SimDisk> SimBus::UnplugLocked(int port)
{
    auto it = ports_.find(port);
    if (it == ports_.end())
        return nullptr;
    std::shared_ptr<SimDisk> disk = std::move(it->second.disk);
    // A disk away after a reset has no handle and its removal was already queued, so taking it out
    // now adds no second notice.
    if (it->second.handle != kNoDevice) {
        SimPresentDisk gone{port, LocationOf(port), FriendlyNameOf(disk->Model()), it->second.handle};
        handles_.erase(it->second.handle);
        liveHandles_[port].store(kNoDevice, std::memory_order_release);
        events_.push_back({SimBusEvent::Kind::Removed, std::move(gone)});
    }
    ports_.erase(it);
    return disk;
}

std::shared_ptr<SimDisk> SimBus::Unplug(int port)
{
    std::unique_lock lock(mutex_);
    auto disk = UnplugLocked(port);
    Deliver(lock);
    return disk;
}

void SimBus::ScheduleLocked(uint32_t afterMs, Timed timed)
{
    timed_.emplace(NowLocked() + afterMs, std::move(timed));
    // The first schedule starts the timer thread, which then blocks on the mutex until the caller
    // lets go of it.
    if (!timer_.joinable())
        timer_ = std::thread([this] { TimerLoop(); });
    timerWake_.notify_all();
}

void SimBus::SchedulePlug(int port, std::shared_ptr<SimDisk> disk, uint32_t afterMs)
{
    std::lock_guard lock(mutex_);
    ScheduleLocked(afterMs, Timed{Timed::Kind::Plug, port, 0, std::move(disk)});
}

void SimBus::ScheduleUnplug(int port, uint32_t afterMs)
{
    std::lock_guard lock(mutex_);
    ScheduleLocked(afterMs, Timed{Timed::Kind::Unplug, port, 0, nullptr});
}

std::vector<SimPresentDisk> SimBus::Present() const
{
    std::lock_guard lock(mutex_);
    std::vector<SimPresentDisk> list;
    for (const auto& [port, p] : ports_)
        if (p.handle != kNoDevice)
            list.push_back(DescribeLocked(port, p));
    return list;
}

std::shared_ptr<SimDisk> SimBus::DiskAt(int port) const
{
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : it->second.disk;
}

std::shared_ptr<SimDisk> SimBus::DiskOf(DeviceHandle handle) const
{
    RememberedDisk& r = t_remembered;
    // The remembered port is used as an index only once bus and handle match. An unplug or reset
    // stores kNoDevice there, so a stale record fails the comparison and the lookup goes on to the
    // map.
    if (r.bus == id_ && r.handle == handle && liveHandles_[r.port].load(std::memory_order_acquire) == handle)
        if (std::shared_ptr<SimDisk> disk = r.disk.lock())
            return disk;
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end())
        return nullptr;
    std::shared_ptr<SimDisk> disk = ports_.at(it->second).disk;
    r = RememberedDisk{id_, handle, it->second, disk};
    return disk;
}

void SimBus::SetListener(Listener listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

bool SimBus::Execute(DeviceHandle handle, ScsiCommand& command)
{
    std::shared_ptr<SimDisk> disk = DiskOf(handle);
    if (!disk) {
        command.systemError = ENODEV;
        command.backendNote = "no simulated disk behind this handle";
        return false;
    }
    const bool ok = disk->Execute(command);
    const SimDisk::BusRequest request = disk->TakeBusRequest();
    if (request != SimDisk::BusRequest::None) {
        std::unique_lock lock(mutex_);
        // The handle is looked up again because the command ran without the lock, and another
        // thread may have unplugged the disk meanwhile; the request is then dropped.
        auto h = handles_.find(handle);
        if (h != handles_.end()) {
            const int port = h->second;
            if (request == SimDisk::BusRequest::Vanish) {
                // The returned pointer can be ignored: the local disk pointer still holds the
                // disk, and it outlives the lock, so freeing the disk never happens under the bus
                // lock here.
                UnplugLocked(port);
            } else {
                Port& p = ports_.at(port);
                // Described before the handle is cleared below, so that the notice carries the
                // handle the listener knows.
                events_.push_back({SimBusEvent::Kind::Removed, DescribeLocked(port, p)});
                handles_.erase(h);
                liveHandles_[port].store(kNoDevice, std::memory_order_release);
                p.handle = kNoDevice;
                ScheduleLocked(disk->ResetDelayMs(), Timed{Timed::Kind::Return, port, p.generation, nullptr});
            }
            Deliver(lock);
        }
    }
    return ok;
}

void SimBus::Deliver(std::unique_lock<std::mutex>& lock)
{
    // Another thread, or the listener calling back into the bus, leaves its events to the loop
    // already running. That keeps calls one at a time and in queue order, but such a caller can
    // return before its own event is delivered.
    if (delivering_)
        return;
    delivering_ = true;
    while (!events_.empty()) {
        SimBusEvent event = std::move(events_.front());
        events_.pop_front();
        // A copy taken under the lock, so SetListener can replace the member while this call is
        // running.
        Listener listener = listener_;
        lock.unlock();
        if (listener)
            listener(event);
        lock.lock();
    }
    delivering_ = false;
}

void SimBus::TimerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timed_.empty()) {
            timerWake_.wait(lock);
            continue;
        }
        const uint64_t now = NowLocked();
        while (!timed_.empty() && timed_.begin()->first <= now) {
            Timed t = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
            // Looked up afresh for every entry, since an earlier one in the same pass may have
            // filled or emptied the port.
            auto it = ports_.find(t.port);
            switch (t.kind) {
            case Timed::Kind::Return:
                // Only when the same plug-in is still in the port and still away.
                if (it != ports_.end() && it->second.generation == t.generation && it->second.handle == kNoDevice)
                    ArriveLocked(t.port, it->second);
                break;
            case Timed::Kind::Plug:
                // The port is checked when the plug falls due, not when it was scheduled; if it is
                // taken by then, the entry is dropped and no arrival is queued.
                if (t.port >= 1 && t.port <= kMaxPort && t.disk && it == ports_.end()) {
                    Port& p = ports_[t.port];
                    p.disk = std::move(t.disk);
                    p.generation = nextGeneration_++;
                    ArriveLocked(t.port, p);
                }
                break;
            case Timed::Kind::Unplug:
                UnplugLocked(t.port);
                break;
            }
        }
        Deliver(lock);
        // Station time may run faster than real time; look again after a short real pause.
        timerWake_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

} // namespace velmira::sim
