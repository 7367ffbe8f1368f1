#pragma once
// The steps a production job hands to other layers: the low-level format and the
// erase-all (the drive object), and the disk layout after the controller restart.
// Each is an interface so the job runs the same whatever stands behind it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/unit_plan.h"
#include "device/device_handle.h"
#include "device/device_tree.h"
#include "results/slot_job.h"

namespace velmira {

class SlotBoard;
class SlotResults;

// What the job hands to the drive object before Format() / EraseAll().
struct DriveSetup {
    SlotJob* job = nullptr;         // the record; Device is read from it for every command
    SlotLog* log = nullptr;
    SlotBoard* board = nullptr;     // the slot's lines; absent = the drive shows nothing
    int listGroup = 0;              // slot / 4
    int listRow = 0;                // slot % 4
    int sectorsPerPage = 0;         // 2 x PageKB
    int blockKB = 0;
    std::array<uint8_t, 3> mpDigits{};
    int newIdFlash = 0;
    // Told each serial number the card information step gives the disk.
    std::function<void(const std::string& serial)> serialGiven;
};

struct FormatOutcome {
    bool ok = false;
    uint8_t errorCode = 0;          // the drive's ErrorCode when !ok
    int32_t sortingTestsRun = 0;
    uint32_t binNumber = 0;
    uint8_t forceCEEnabled = 0;
    // For the job's record: what the format saw and gave the disk.
    std::array<uint8_t, 5> flashId{};
    int chipEnables = 0;
    uint32_t goodBlocks = 0;
    uint32_t pageMode = 0;
    std::string serialNumber;  // empty = none taken
};

struct EraseOutcome {
    bool done = false;              // false when stopped or failed
    uint8_t errorCode = 0;
};

class LowLevelFormatter {
public:
    virtual ~LowLevelFormatter() = default;
    virtual FormatOutcome Format(const DriveSetup& setup) = 0;
    virtual EraseOutcome EraseAll(const DriveSetup& setup) = 0;
};

// The disk-layout drive of one job, alive from the partitioning to the password hints.
class DiskLayoutSession {
public:
    virtual ~DiskLayoutSession() = default;
    // The CD-ROM unit, the public area and the secure area of the plan, with their
    // contents and the secure area's password.
    virtual bool CreatePartitions(const UnitPlan& plan) = 0;
    // Two removable disks: the first area and the second, with their folders.
    virtual bool CreateTwoDisks(const UnitPlan& plan) = 0;
    virtual bool SetPasswordHint(const std::string& hint) = 0;
    virtual bool SetPasswordHints(const std::string& secureHint, const std::string& user1Hint,
                                  const std::string& user2Hint, const std::string& user3Hint) = 0;
    // The reason code of the last failure (kResultNoCardInfo..kResultUnitWriteFailed).
    virtual int ErrorCode() const = 0;
};

class DiskLayout {
public:
    virtual ~DiskLayout() = default;
    virtual std::unique_ptr<DiskLayoutSession> Open(SlotJob& job, SlotResults& results) = 0;
};

// The slot's device as the device layer knows it.
class SlotDevices {
public:
    virtual ~SlotDevices() = default;
    // The open device after TEST UNIT READY (and REQUEST SENSE when it fails), or -1.
    virtual DeviceHandle SlotDevice(int slot) = 0;
    // The controller version byte recorded at discovery.
    virtual uint8_t SlotFirmwareVersion(int slot) = 0;
    // Every file system the system mounted from the disk behind `device` let go (the
    // tree's ReleaseMounts). Called before a job writes.
    virtual EjectReply ReleaseMounts(DeviceHandle /*device*/) { return {true, {}, {}}; }
};

} // namespace velmira
