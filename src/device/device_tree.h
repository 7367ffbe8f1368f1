#pragma once
// The platform's tree of devices as the station needs it: the removable disks with
// their drive letters, opening a disk for SCSI commands, and the notices of volumes
// that arrive and leave. One backend is chosen at start-up: Linux (libudev), Windows
// (SetupAPI and the volume calls) or the simulator's bus.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/cleanup_sink.h"
#include "device/device_handle.h"

namespace velmira {

// One removable disk as the device tree shows it.
struct RemovableDisk {
    // 'A'..'Z'. Given out lowest-free from C: while the disk is plugged (Linux, the
    // simulator), or the system's own drive letter (Windows).
    char letter = ' ';
    std::string nodePath;        // the node to open: "/dev/sdc", "\\.\C:", "sim:port-3"
    std::string kernelName;      // the system's own name of the disk ("sdc"); empty where it has none
    uint32_t storageNumber = 0;  // the system's number of the disk (its device number)
    // The 32-bit code of the chain of USB ports between the disk and its host
    // controller (see location_code.h), the disk's own level counted as 0: every unit
    // (LUN) of one disk has its port's code. nullopt when the chain cannot be read.
    std::optional<int32_t> locationCode;
    std::string friendlyName;    // vendor and model, as the system names the disk
    // The serial number the disk reports on the USB (its serial string descriptor);
    // empty when the system gives none. A disk's low-level format writes a new one.
    std::string serialNumber;
};

// What the system answered a request to eject a disk. The request is done when it
// succeeded and nothing vetoed it.
struct EjectReply {
    bool succeeded = false;
    // Who refused: the process or mount that holds one of the disk's units, or the
    // device that vetoed the removal. Empty when nothing vetoed.
    std::string vetoName;
    // Why the request failed when nothing vetoed it (no right, no such disk); for logs.
    std::string failure;
    bool Done() const { return succeeded && vetoName.empty(); }
};

// The two kinds of volume notice, with the set of drive letters they concern
// (bit n = letter 'A' + n).
enum class VolumeChange { Arrival, Removal };
using VolumeListener = std::function<void(VolumeChange change, uint32_t unitMask)>;

class DeviceTree {
public:
    virtual ~DeviceTree() = default;

    // The removable disks present now, in drive-letter order.
    virtual std::vector<RemovableDisk> ListRemovableDisks() = 0;
    // The removable disk with this letter, or nullopt when the letter names none.
    virtual std::optional<RemovableDisk> FindDisk(char letter) = 0;

    // Opens the disk of this letter for reading, writing and SCSI commands through
    // the station's transport; kNoDevice when it cannot be opened.
    virtual DeviceHandle Open(char letter) = 0;
    virtual void Close(DeviceHandle device) = 0;

    // Total size of the letter's volume in MB, 0 when unknown (the free-space query).
    virtual uint32_t VolumeSizeMB(char /*letter*/) { return 0; }

    // Starts (or, with an empty listener, stops) the notices. The listener is called
    // on the backend's own thread; the station hands each notice to its window thread.
    virtual void SetVolumeListener(VolumeListener listener) = 0;

    // A problem that keeps the station from talking to its disks at all, said once
    // at start-up with what to do (for instance the missing right to send vendor
    // commands); empty when there is none.
    virtual std::string AccessProblem() { return {}; }

    // Port Alignment's clean-up, in this order: the stale disk device entries, then
    // their device interfaces and registry traces. Each line goes to the sink as it
    // is made. A system that keeps no such traces says so in one line.
    virtual void RemoveStaleDevices(const CleanupSink& sink)
    {
        sink.Show("No stale disk devices to remove on this system");
    }
    virtual void RemoveStaleInterfaces(const CleanupSink& /*sink*/) {}

    // The system's number of the disk behind an open handle (the storageNumber of its
    // RemovableDisk); nullopt when it cannot be read.
    virtual std::optional<uint32_t> StorageNumberOf(DeviceHandle /*device*/) { return std::nullopt; }

    // One request to eject a disk safely, as the desktop's "safely remove" does: its
    // file systems are let go, and the disk leaves the bus (its removal notice
    // follows). Every unit of the disk goes with it. Window thread.
    virtual EjectReply RequestEject(const RemovableDisk& /*disk*/)
    {
        return {false, {}, "this system cannot eject disks"};
    }

    // Lets go of every file system the system has mounted from the disk behind an
    // open handle (a desktop mounts a disk it finds formatted), so nothing is written
    // to the disk behind a mounted file system's back. Done when none is left;
    // otherwise who holds one (vetoName) or why it failed. Any thread (a job calls it
    // on its own disk). A system that mounts nothing by itself answers done.
    virtual EjectReply ReleaseMounts(DeviceHandle /*device*/) { return {true, {}, {}}; }

    // The name of the backend for logs ("udev", "simulator", ...).
    virtual const char* Name() const = 0;
};

// "C: = /dev/sdc (Generic Flash Disk)": the disk's letter beside the system's name of
// it, for the slot information.
std::string DiskNameText(const RemovableDisk& disk);

// Bit of a drive letter in a unit mask; 0 for anything outside 'A'..'Z'
// (lower-case letters count as their upper-case form).
uint32_t LetterBit(char letter);

} // namespace velmira
