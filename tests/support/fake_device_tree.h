/*
 * A map of disks keyed by letter answers the queries, and a second map counts the opens of a
 * handle, so a test can plug, pull or veto a disk and then check what the code under test did with
 * it. One mutex guards these maps. The eject callback and the volume listener run while it is
 * free, so they can call back into the tree. Plug and Unplug change the map silently; a notice
 * goes out through Notify or a granted eject. The port store is a plain map of strings without a
 * lock.
 */
#pragma once
// A device tree for tests: removable disks by letter, open handles counted, notices
// sent on demand. And a port store that keeps section USB_PORT in memory.

#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/device_tree.h"
#include "device/port_table.h"
#include "platform/clock.h"

namespace velmira::test {

class FakeDeviceTree : public DeviceTree {
public:
    // Handles are 100 + letter index, so a test can tell which disk a command went to.
    static DeviceHandle HandleOf(char letter) { return 100 + (letter - 'A'); }

    // Plugging a letter again replaces its disk and size; open handles, vetoes and FailOpen marks
    // for that letter stay as they were.
    void Plug(char letter, int32_t locationCode, std::string name = "Velmira Disk", uint32_t sizeMB = 0)
    {
        std::lock_guard lock(mutex_);
        RemovableDisk disk;
        disk.letter = letter;
        disk.nodePath = std::string("fake:") + letter;
        // Built from the character code, not the letter index: 'C' is 67, so its storage number is
        // 1067, while its handle is 102.
        disk.storageNumber = static_cast<uint32_t>(1000 + letter);
        disk.locationCode = locationCode;
        disk.friendlyName = std::move(name);
        disks_[letter] = disk;
        sizes_[letter] = sizeMB;
    }
    void Unplug(char letter)
    {
        std::lock_guard lock(mutex_);
        disks_.erase(letter);
    }
    void FailOpen(char letter) { failOpen_.insert(letter); }

    std::vector<RemovableDisk> ListRemovableDisks() override
    {
        std::lock_guard lock(mutex_);
        std::vector<RemovableDisk> out;
        for (auto& [letter, disk] : disks_)
            out.push_back(disk);
        return out;
    }
    std::optional<RemovableDisk> FindDisk(char letter) override
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(letter);
        if (it == disks_.end())
            return std::nullopt;
        return it->second;
    }
    DeviceHandle Open(char letter) override
    {
        std::lock_guard lock(mutex_);
        // A missing disk and one marked by FailOpen look the same to the caller. Neither is
        // counted, so a failed open needs no Close.
        if (!disks_.contains(letter) || failOpen_.contains(letter))
            return kNoDevice;
        ++open_[HandleOf(letter)];
        return HandleOf(letter);
    }
    void Close(DeviceHandle device) override
    {
        std::lock_guard lock(mutex_);
        // The entry goes when the last open of the handle is closed. A Close without an Open
        // enters the handle at -1, which OpenCount then adds in.
        if (--open_[device] == 0)
            open_.erase(device);
    }
    uint32_t VolumeSizeMB(char letter) override
    {
        std::lock_guard lock(mutex_);
        // Unplug leaves the size behind, so the disk map decides whether it still counts.
        return disks_.contains(letter) ? sizes_[letter] : 0;
    }
    void SetVolumeListener(VolumeListener listener) override
    {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    std::optional<uint32_t> StorageNumberOf(DeviceHandle device) override
    {
        std::lock_guard lock(mutex_);
        const char letter = static_cast<char>('A' + (device - 100));
        // Handles 100..125 stand for 'A'..'Z'. The range is tested before the letter is looked up,
        // and the handle need not be open.
        if (device < 100 || device >= 126 || !disks_.contains(letter))
            return std::nullopt;
        return disks_[letter].storageNumber;
    }
    // An eject takes the disk away and sends its removal notice, unless a veto is set
    // for it (for the next `times` requests).
    EjectReply RequestEject(const RemovableDisk& disk) override
    {
        // Called before the lock is taken, so the callback may use the tree; what it changes there
        // is seen by the rest of this request.
        if (onEjectRequest)
            onEjectRequest(disk.letter);
        VolumeListener listener;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the veto and the lookup, so refused requests and those for absent
            // disks are in the list too.
            ejectRequests_.push_back({disk.letter, StationClock().TickCount()});
            // A veto is tested before the disk is looked up, so it also answers for a missing
            // disk. With `times` at 2, two requests are refused and the third goes through; the
            // spent entry stays at 0.
            if (auto veto = vetoes_.find(disk.letter); veto != vetoes_.end() && veto->second.second > 0) {
                --veto->second.second;
                return {false, veto->second.first, {}};
            }
            if (!disks_.erase(disk.letter))
                return {false, {}, "no such disk"};
            // Copied under the lock and called after it is released, since a listener that asks
            // the tree for its disks would otherwise lock a mutex its own thread holds. By then
            // the disk is already gone from the map.
            listener = listener_;
        }
        if (listener)
            listener(VolumeChange::Removal, LetterBit(disk.letter));
        return {true, {}, {}};
    }
    std::function<void(char)> onEjectRequest;  // called first on every request
    // The default of 1 << 20 refusals is in effect a lasting veto. A new call replaces name and
    // count, so `times` of 0 lifts it.
    void VetoEject(char letter, std::string vetoName, int times = 1 << 20)
    {
        std::lock_guard lock(mutex_);
        vetoes_[letter] = {std::move(vetoName), times};
    }
    struct EjectRequestRecord {
        char letter;
        uint32_t atMs;  // station time
    };
    std::vector<EjectRequestRecord> EjectRequests()
    {
        std::lock_guard lock(mutex_);
        return ejectRequests_;
    }
    const char* Name() const override { return "fake"; }
    std::string AccessProblem() override { return accessProblem; }
    std::string accessProblem;  // what AccessProblem says

    // Sends the notice alone and leaves the disk map as it is; a test that wants both pairs it
    // with Plug or Unplug.
    void Notify(VolumeChange change, uint32_t mask)
    {
        VolumeListener listener;
        {
            std::lock_guard lock(mutex_);
            listener = listener_;
        }
        if (listener)
            listener(change, mask);
    }
    // Handles opened and not closed (a handle opened twice counts twice).
    int OpenCount()
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& [handle, count] : open_)
            n += count;
        return n;
    }

private:
    std::mutex mutex_;
    std::map<char, RemovableDisk> disks_;
    std::map<char, uint32_t> sizes_;
    std::set<char> failOpen_;
    std::map<DeviceHandle, int> open_;
    VolumeListener listener_;
    std::map<char, std::pair<std::string, int>> vetoes_;
    std::vector<EjectRequestRecord> ejectRequests_;
};

class MemoryPortStore : public PortStore {
public:
    // The number must start at the first character, as from_chars skips no blanks. What follows it
    // is ignored: "12ab" reads as 12, while "abc", " 5" and a number too large for int give the
    // fallback.
    int ReadInt(const std::string& key, int fallback) override
    {
        auto it = keys.find(key);
        if (it == keys.end())
            return fallback;
        int value = 0;
        const auto& text = it->second;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() ? value : fallback;
    }
    bool WriteString(const std::string& key, const std::string& value) override
    {
        // A refused write leaves `keys` untouched, so a test can compare it with what was there
        // before.
        if (readOnly)
            return false;
        keys[key] = value;
        return true;
    }

    std::map<std::string, std::string> keys;
    bool readOnly = false;
};

} // namespace velmira::test
