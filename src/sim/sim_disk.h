#pragma once
// One simulated USB flash disk: the controller that answers the station's SCSI and
// vendor commands, its state (mode byte, Force-CE, result indicator, slot status)
// and a record of every command it received. Presence on the bus belongs to SimBus.
//
// Thread safety: every public operation locks the disk; one disk may be addressed by
// several threads at once (a job and the arrival tick), as a real disk may.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/scsi_command.h"
#include "sim/sim_model.h"
#include "sim/sparse_sectors.h"

namespace velmira::sim {

// What the disk's LED shows, from the last FF 14 / FF 08 it received.
enum class LedState : uint8_t { Off, Busy, Pass, Fail };
const char* LedStateName(LedState state);

struct CommandRecord {
    uint64_t sequence = 0;        // 0, 1, 2, ... per disk
    Cdb cdb{};
    DataDirection direction = DataDirection::None;
    uint32_t length = 0;
    bool ok = false;
    uint32_t stationMs = 0;       // StationClock().TickCount() when it arrived
    std::vector<uint8_t> dataOut; // vendor commands only (byte 0 = FF or FE), up to 4 KB
};

// A command's kind for fault scripting and counting: byte 0, byte 1, and for the
// FF 03 family byte 2 as well (FF 03 68 -> 0xFF0368; 28 -> 0x280000).
uint32_t CommandKind(const Cdb& cdb);

class SimDisk {
public:
    explicit SimDisk(SimDiskModel model);

    // Runs one command. Fills the data-in buffer and, on failure, the sense data.
    // True on good status.
    bool Execute(ScsiCommand& command);

    // Set when the last command asked the disk to leave the bus (FF 1D); the bus
    // reads and clears it after each command.
    bool TakeResetRequest();

    // Scripting: the next `count` commands of this kind fail with a check condition.
    void FailNext(uint32_t kind, int count);

    const SimDiskModel& Model() const { return model_; }
    uint8_t FirmwareByte() const;
    void SetFirmwareByte(uint8_t value);

    // Controller state as a test or `sim inspect` sees it.
    LedState Led() const;
    int SlotStatus() const;          // last FF 14 code, -1 before any
    int ResultIndicator() const;     // last FF 08 FF x value, -1 before any
    uint8_t ModeByte() const;
    bool ForceCE() const;

    uint32_t LogicalSectors() const;
    void SetLogicalSectors(uint32_t sectors);

    // The command record (the last `recordLimit` commands) and the total count.
    std::vector<CommandRecord> Commands() const;
    uint64_t CommandCount() const;
    void ClearCommands();
    void SetRecordLimit(std::size_t limit);

private:
    struct Sense {
        uint8_t key = 0, asc = 0, ascq = 0;
    };

    bool Dispatch(ScsiCommand& c);
    bool Fail(ScsiCommand& c, uint8_t key, uint8_t asc, uint8_t ascq = 0);
    bool Good(ScsiCommand& c);
    bool DataInMatches(const ScsiCommand& c, uint32_t length) const;
    void Record(const ScsiCommand& c, bool ok);

    // Standard commands (standard_commands.cpp).
    bool TestUnitReady(ScsiCommand& c);
    bool RequestSense(ScsiCommand& c);
    bool Inquiry(ScsiCommand& c);
    bool ReadCapacity(ScsiCommand& c);
    bool Read10(ScsiCommand& c);
    bool Write10(ScsiCommand& c);

    // Vendor commands (vendor_commands.cpp).
    bool Vendor(ScsiCommand& c);
    bool StatusBlock(ScsiCommand& c);
    bool FlashIdTable(ScsiCommand& c);
    bool ReadMode(ScsiCommand& c);
    bool WriteMode(ScsiCommand& c);
    bool SetResultIndicator(ScsiCommand& c);
    bool ReportSlotStatus(ScsiCommand& c);
    bool Reset(ScsiCommand& c);
    bool RunRoutine(ScsiCommand& c);

    mutable std::mutex mutex_;
    SimDiskModel model_;
    SparseSectors logical_;
    uint32_t logicalSectors_;

    Sense sense_;
    uint8_t modeByte_ = 0;
    bool forceCE_ = false;
    int slotStatus_ = -1;
    int resultIndicator_ = -1;
    LedState led_ = LedState::Off;
    bool resetRequested_ = false;

    std::map<uint32_t, int> failNext_;
    std::deque<CommandRecord> records_;
    std::size_t recordLimit_ = 65536;
    uint64_t commandCount_ = 0;
};

} // namespace velmira::sim
