/*
 * Keeps a table of volumes by port in step with the simulated bus and answers lookups by letter,
 * port or handle from it. The bus calls State::OnBusEvent, which updates table and letters under
 * the state's mutex, then tells the volume listener with the mutex released. An eject takes the
 * same road: RequestEject only unplugs the port on the bus, and the volume goes when the removal
 * event comes back. The mutex is not recursive, so methods that lock it must not call one another.
 */
#include "sim/sim_device_tree.h"

#include <algorithm>

#include "device/linux/sysfs_parse.h"

namespace velmira::sim {

SimDeviceTree::SimDeviceTree(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)), state_(std::make_shared<State>())
{
    std::lock_guard lock(state_->mutex);
    // The listener goes in before Present() is read, so a disk plugged in between is not missed.
    // An arrival on another thread waits for the mutex until the table is filled, then only
    // refreshes its port's entry.
    bus_->SetListener([state = state_](const SimBusEvent& event) { state->OnBusEvent(event); });
    // Disks plugged before the tree existed get their letters in port order.
    for (const SimPresentDisk& disk : bus_->Present())
        if (!state_->volumes.contains(disk.port))
            state_->ArriveLocked(disk);
}

SimDeviceTree::~SimDeviceTree() { bus_->SetListener(nullptr); }

int32_t SimDeviceTree::LocationCodeOf(int port)
{
    const std::string name = SimBus::LocationOf(port);
    const std::string path =
        "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + name + "/" + name + ":1.0/host0/target0:0:0/0:0:0:0/block/sd";
    return linuxdev::PortLocationCode(path).value_or(-1);
}

void SimDeviceTree::State::ArriveLocked(const SimPresentDisk& disk)
{
    auto existing = volumes.find(disk.port);
    if (existing != volumes.end()) {
        // A second arrival at an occupied port replaces the disk's data, its handle included, but
        // keeps the letter, so the port never takes two.
        existing->second.disk = disk;
        return;
    }
    volumes[disk.port] = Volume{disk, letters.Arrive(KeyOf(disk.port))};
}

void SimDeviceTree::State::OnBusEvent(const SimBusEvent& event)
{
    char letter = ' ';
    VolumeChange change = VolumeChange::Arrival;
    VolumeListener notify;
    {
        std::lock_guard lock(mutex);
        if (event.kind == SimBusEvent::Kind::Arrived) {
            ArriveLocked(event.disk);
            letter = volumes[event.disk.port].letter;
        } else {
            auto it = volumes.find(event.disk.port);
            if (it == volumes.end())
                return;
            letter = it->second.letter;
            letters.Leave(KeyOf(event.disk.port));
            volumes.erase(it);
            change = VolumeChange::Removal;
        }
        // Copied so the call can be made after the lock is released: a listener that asks the tree
        // for its disks would otherwise block on this mutex.
        notify = listener;
    }
    // More than 24 disks at once leave the late ones without a letter, as on a system.
    if (notify && letter != ' ')
        notify(change, LetterBit(letter));
}

RemovableDisk SimDeviceTree::Describe(const Volume& volume)
{
    RemovableDisk disk;
    disk.letter = volume.letter;
    disk.nodePath = "sim:" + volume.disk.location;
    // The port doubles as the storage number; RequestEject casts it back to find the volume.
    disk.storageNumber = static_cast<uint32_t>(volume.disk.port);
    disk.locationCode = LocationCodeOf(volume.disk.port);
    disk.friendlyName = volume.disk.friendlyName;
    disk.serialNumber = volume.disk.serialNumber;
    return disk;
}

std::vector<RemovableDisk> SimDeviceTree::ListRemovableDisks()
{
    std::lock_guard lock(state_->mutex);
    std::vector<RemovableDisk> disks;
    for (const auto& [port, volume] : state_->volumes)
        if (volume.letter != ' ')
            disks.push_back(Describe(volume));
    // The map runs in port order, which need not be letter order: with C at port 1 and D at port
    // 2, swapping port 1's disk for one at port 3 puts C behind D.
    std::sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
    return disks;
}

std::optional<RemovableDisk> SimDeviceTree::FindDisk(char letter)
{
    // Disks left without a letter all carry a blank, so a blank is refused rather than matched to
    // the first of them.
    std::lock_guard lock(state_->mutex);
    for (const auto& [port, volume] : state_->volumes)
        if (volume.letter == letter && letter != ' ')
            return Describe(volume);
    return std::nullopt;
}

DeviceHandle SimDeviceTree::Open(char letter)
{
    std::lock_guard lock(state_->mutex);
    for (const auto& [port, volume] : state_->volumes)
        if (volume.letter == letter && letter != ' ')
            return volume.disk.handle;
    return kNoDevice;
}

void SimDeviceTree::Close(DeviceHandle /*device*/)
{
    // The bus owns its handles; a handle simply stops working when its disk leaves.
}

void SimDeviceTree::SetVolumeListener(VolumeListener listener)
{
    std::lock_guard lock(state_->mutex);
    state_->listener = std::move(listener);
}

std::optional<uint32_t> SimDeviceTree::StorageNumberOf(DeviceHandle device)
{
    std::lock_guard lock(state_->mutex);
    for (const auto& [port, volume] : state_->volumes)
        if (volume.disk.handle == device && device != kNoDevice)
            return static_cast<uint32_t>(port);
    return std::nullopt;
}

EjectReply SimDeviceTree::RequestEject(const RemovableDisk& disk)
{
    const int port = static_cast<int>(disk.storageNumber);
    {
        std::lock_guard lock(state_->mutex);
        // Counted before the checks, so vetoed requests and those for an empty port count too.
        ++state_->ejectRequests[port];
        if (!state_->volumes.contains(port))
            return {false, {}, "no such disk"};
        if (const auto veto = state_->vetoes.find(port); veto != state_->vetoes.end())
            return {false, veto->second, {}};
    }
    // Unplugged without the lock: the removal notice comes back through the listener.
    bus_->Unplug(port);
    return {true, {}, {}};
}

void SimDeviceTree::SetEjectVeto(int port, std::string vetoName)
{
    // A veto belongs to the port, not the disk: it outlives an unplug and holds for the next disk
    // there.
    std::lock_guard lock(state_->mutex);
    if (vetoName.empty())
        state_->vetoes.erase(port);
    else
        state_->vetoes[port] = std::move(vetoName);
}

int SimDeviceTree::EjectRequests(int port)
{
    std::lock_guard lock(state_->mutex);
    const auto it = state_->ejectRequests.find(port);
    return it == state_->ejectRequests.end() ? 0 : it->second;
}

char SimDeviceTree::LetterOfPort(int port)
{
    std::lock_guard lock(state_->mutex);
    // A blank stands both for an empty port and for a disk that got no letter.
    auto it = state_->volumes.find(port);
    return it == state_->volumes.end() ? ' ' : it->second.letter;
}

} // namespace velmira::sim
