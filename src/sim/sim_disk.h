#pragma once
// One simulated USB flash disk: the controller that answers the station's SCSI and
// vendor commands, its state (mode byte, Force-CE, indicators, RAM, information page,
// layout and password records), the NAND flash behind it, the plain logical area a host
// sees, and a record of every command it received. Presence on the bus belongs to SimBus.
//
// Thread safety: every public operation locks the disk; one disk may be addressed by
// several threads at once (a job and the arrival tick), as a real disk may.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/scsi_command.h"
#include "sim/command_log.h"
#include "sim/disk_units.h"
#include "sim/nand_array.h"
#include "sim/power_up.h"
#include "sim/sim_model.h"
#include "sim/sparse_sectors.h"

namespace velmira::sim {

// What the disk's LED shows, from the last FF 14 / FF 08 it received.
enum class LedState : uint8_t { Off, Busy, Pass, Fail };
const char* LedStateName(LedState state);

// Where the information page keeps the backup block's sector address (4 bytes, LE).
inline constexpr std::size_t kInfoBackupAddress = 393;

// A command's kind for fault scripting and counting: byte 0, byte 1, and for the
// FF 03 family byte 2 as well (FF 03 68 -> 0xFF0368; 28 -> 0x280000).
uint32_t CommandKind(const Cdb& cdb);

// The controller's own state, kept in its reserved area (and in the disk file).
struct ControllerState {
    uint8_t modeByte = 0;
    int slotStatus = -1;           // last FF 14 code, -1 before any
    int resultIndicator = -1;      // last FF 08 FF x value, -1 before any
    LedState led = LedState::Off;
    int flashOption = -1;          // FF 03 7B
    int flashInterface = -1;       // FF 1F
    int baudCode = -1;             // FF AF
    std::map<uint8_t, std::vector<uint8_t>> packets;  // FF A0, last packet of each kind (its bytes)
    std::array<uint8_t, 2048> infoPage{};             // FF 1B / FF 1C
    bool infoPageWritten = false;
    int64_t layoutSectors = -1;    // FF 0C, bytes 2..5
    int64_t layoutSecond = -1;     // FF 0E, bytes 2..5
    struct Area {
        uint8_t aes = 0, area = 0, keySize = 0;
        std::vector<uint8_t> key;  // the 32-byte area key when one was sent
    };
    std::vector<Area> areaSelections;                        // FF 33, in order
    std::map<uint16_t, std::vector<uint8_t>> passwordBlocks; // FF 31 FF, by address
    std::vector<uint8_t> hintBlock;                          // FF 1A / FF 25
};

class SimDisk {
public:
    // A model whose chip IDs name no geometry the simulator models gives a disk
    // without flash: its flash commands fail. Create() refuses such a model instead.
    explicit SimDisk(SimDiskModel model);
    static std::shared_ptr<SimDisk> Create(SimDiskModel model, std::string* error);

    // Runs one command. Fills the data-in buffer and, on failure, the sense data.
    // True on good status. Charges the command's device time to StationClock().
    bool Execute(ScsiCommand& command);

    // What the last command asks of the bus; the bus reads and clears it.
    enum class BusRequest : uint8_t { None, Reset, Vanish };
    BusRequest TakeBusRequest();

    // Scripting: the next `count` commands of this kind fail with a check condition.
    void FailNext(uint32_t kind, int count);

    SimDiskModel Model() const;
    uint8_t FirmwareByte() const;
    void SetFirmwareByte(uint8_t value);
    // Station milliseconds the disk stays off the bus after FF 1D.
    uint32_t ResetDelayMs() const;

    // Controller state as a test or `sim inspect` sees it.
    LedState Led() const;
    int SlotStatus() const;
    int ResultIndicator() const;
    uint8_t ModeByte() const;
    bool ForceCE() const;
    ControllerState State() const;
    // The serial number the disk reports on the USB: the serial string descriptor of its
    // card information page once the station wrote one, else the serial the disk left
    // the factory with (made from its model's seed).
    std::string UsbSerialNumber() const;
    // The block the information page names as the backup block of the defect tables,
    // while the page at that address carries the "BAK" mark.
    std::optional<uint32_t> NamedBackupBlock() const;
    std::array<uint8_t, 0x10000> Ram() const;

    // The logical disk. A disk as it left the factory has the plain logical area of its
    // model, kept apart from the flash. The first controller reset (FF 1D) after the
    // flash was erased or programmed ends it: from then on every power-up (reset, load
    // of a disk file) builds the logical disk from the on-flash structures
    // (power_up.h): its sectors live in the flash pages the window tables name, and
    // without valid structures there is no medium (LogicalSectors() 0). A disk file
    // keeps which of the two the disk has.
    uint32_t LogicalSectors() const;
    void SetLogicalSectors(uint32_t sectors);
    bool PlainArea() const;
    // What the last power-up found ("no boot block", the reason a disk is missing, or
    // a summary of the structures); empty for the plain area.
    std::string PowerUpNote() const;
    // Where a logical sector lies in the flash after the last power-up; none on the
    // plain area, without medium, or past the end.
    std::optional<LogicalMap::Place> LogicalPlace(uint64_t lba) const;
    // The units the card information page gives the disk after power-up (one over the
    // whole logical area when it holds no layout).
    std::vector<DiskUnit> Units() const;
    // The logical area as a host reads it (sectors past the end read as zeros; on the
    // flash, pages never programmed read as zeros), and its written pieces in no
    // particular order: (first sector, sector count, bytes), at most 4 KB each.
    // These are looks at the cells that count as no read.
    void ReadLogical(uint64_t lba, uint32_t count, uint8_t* out) const;
    void ForEachLogicalChunk(const std::function<void(uint64_t, uint32_t, const uint8_t*)>& visit) const;

    // The flash, for tests and inspection, under the disk's lock. False without flash.
    bool WithNand(const std::function<void(NandArray&)>& use);
    std::optional<NandGeometry> Geometry() const;

    // Device time of all commands so far (us).
    uint64_t DeviceTimeUs() const;

    // The command record (the last `recordLimit` commands) and the total count.
    std::vector<CommandRecord> Commands() const;
    uint64_t CommandCount() const;
    void ClearCommands();
    void SetRecordLimit(std::size_t limit);

    // Disk files (disk_file.cpp): the whole disk, replaced atomically on save.
    bool Save(const std::filesystem::path& path, std::string* error) const;
    static std::shared_ptr<SimDisk> Load(const std::filesystem::path& path, std::string* error);

    // Heap bytes of the flash and the logical area.
    std::size_t MemoryBytes() const;

private:
    struct Sense {
        uint8_t key = 0, asc = 0, ascq = 0;
    };
    // NAND work and data of one command, for its device time.
    struct Cost {
        uint32_t erases = 0, programs = 0, reads = 0;
        uint64_t bytesIn = 0, bytesOut = 0;
    };
    // A sector address split into its flash position.
    struct FlashAddress {
        uint32_t block, page, sector;
    };

    bool Dispatch(ScsiCommand& c);
    bool Fail(ScsiCommand& c, uint8_t key, uint8_t asc, uint8_t ascq = 0);
    bool Invalid(ScsiCommand& c) { return Fail(c, 0x05, 0x24); }
    bool Good(ScsiCommand& c);
    bool DataInMatches(const ScsiCommand& c, uint32_t length) const;
    bool DataOutMatches(const ScsiCommand& c, uint32_t length) const;
    static bool NoData(const ScsiCommand& c) { return c.direction == DataDirection::None && c.length == 0; }
    void Record(const ScsiCommand& c, bool ok, uint32_t deviceUs);
    uint32_t DeviceTime(const Cost& cost) const;
    bool InjectedFailure(const Cdb& cdb);
    // Sectors of a flash page as sector addresses count them: half the page on New-ID
    // flash (see flash_commands.cpp). Needs the geometry.
    uint32_t AddressedSectorsPerPage() const;
    std::optional<FlashAddress> Locate(uint64_t sectorAddress) const;

    // Standard commands (standard_commands.cpp).
    bool TestUnitReady(ScsiCommand& c);
    bool RequestSense(ScsiCommand& c);
    bool Inquiry(ScsiCommand& c);
    bool ReadCapacity(ScsiCommand& c);
    bool Read10(ScsiCommand& c);
    bool Write10(ScsiCommand& c);
    uint32_t PagesTouched(uint32_t sectors) const;
    // The logical disk on the flash (power_up.h); the caller checks the range.
    // Runs of sectors within one page: visit(place, sectors, sectors done before).
    void ForEachMappedRun(uint64_t lba, uint32_t count,
                          const std::function<void(const LogicalMap::Place&, uint32_t, uint32_t)>& visit) const;
    void ReadMapped(uint64_t lba, uint32_t count, uint8_t* out);
    // The same as a look that counts as no read (ReadLogical).
    void PeekMapped(uint64_t lba, uint32_t count, uint8_t* out) const;
    bool WriteMapped(uint64_t lba, uint32_t count, const uint8_t* in);
    // Power-up: the plain area on untouched flash, else the structures' disk.
    void PowerUp();
    // At a reset: the station has taken the flash over once it erased or programmed it.
    void LeavePlainAreaOnReset();
    bool NoMedium() const { return !plainArea_ && !map_; }
    // What READ/WRITE address: the whole logical area while the layout commands are
    // being obeyed (until the next restart), else unit 0's selected area.
    HostView View() const;
    // A READ/WRITE's blocks as logical sectors; false when out of the view.
    bool ViewSectors(const ScsiCommand& c, uint32_t& first, uint32_t& count, uint32_t& bytes) const;

    // Device-level vendor commands (vendor_commands.cpp).
    bool Vendor(ScsiCommand& c);
    bool StatusBlock(ScsiCommand& c);
    bool FlashIdTable(ScsiCommand& c);
    bool FlashExtInfo(ScsiCommand& c);
    bool ReadMode(ScsiCommand& c);
    bool WriteMode(ScsiCommand& c);
    bool SetResultIndicator(ScsiCommand& c);
    bool ReportSlotStatus(ScsiCommand& c);
    bool Reset(ScsiCommand& c);
    bool RamTransfer(ScsiCommand& c);
    bool InfoPage(ScsiCommand& c);

    // Flash commands (flash_commands.cpp).
    bool FlashFamily(ScsiCommand& c);
    bool EraseBlock(ScsiCommand& c);
    bool ScanBlocks(ScsiCommand& c);
    // The block the information page names as the backup block, while it holds the mark.
    std::optional<uint32_t> BackupBlock() const;
    bool WriteSectors(ScsiCommand& c);
    bool ReadSectors(ScsiCommand& c);
    bool SetFlashInterface(ScsiCommand& c);

    // Serial port, layout, area and password commands (layout_commands.cpp).
    bool SetBaudRate(ScsiCommand& c);
    bool ParameterPacket(ScsiCommand& c);
    bool LayoutCommand(ScsiCommand& c);
    bool SelectArea(ScsiCommand& c);
    bool PasswordBlock(ScsiCommand& c);
    bool HintBlock(ScsiCommand& c);

    // Controller routines, FF 40 (routines.cpp).
    bool RunRoutine(ScsiCommand& c);
    bool ForceCERoutine(ScsiCommand& c);
    bool PageSizeProbe(ScsiCommand& c);
    bool EraseReadRoutine(ScsiCommand& c, bool a6Family);
    bool ProgramRoutine(ScsiCommand& c, bool a6Family);
    bool BlockTestRoutine(ScsiCommand& c, bool a6Family);
    bool LastReadAddressRoutine(ScsiCommand& c);
    bool OnePage(uint32_t length) const;
    // The test page numbers at data 1920 (pages of them), or null when one lies past the block.
    const uint8_t* TestPageList(const ScsiCommand& c, uint32_t pages) const;
    bool FamilyRuns(bool a6Family) const;
    bool CeByteValid(uint8_t ceByte, bool highBitAllowed, uint32_t& ce) const;

    mutable std::mutex mutex_;
    SimDiskModel model_;
    std::optional<NandGeometry> geometry_;
    std::optional<NandArray> nand_;
    SparseSectors logical_;
    uint32_t logicalSectors_;
    bool plainArea_ = true;
    std::optional<LogicalMap> map_;
    std::string powerUpNote_;
    int64_t lastLogicalRead_ = -1;
    bool layoutMode_ = false;    // FF 0C seen since the last restart
    uint8_t selectedArea_ = 0;   // FF 33: 0 public, 1 secure

    Sense sense_;
    ControllerState state_;
    bool forceCE_ = false;
    std::vector<uint8_t> ram_;
    BusRequest busRequest_ = BusRequest::None;
    Cost cost_;
    uint64_t deviceTimeUs_ = 0;
    uint64_t faultCounter_ = 0;

    std::map<uint32_t, int> failNext_;
    CommandLog records_;
    uint64_t commandCount_ = 0;

    friend class DiskFileCodec;
};

} // namespace velmira::sim
