#pragma once
// The drive object: one flash disk seen through the controller's vendor command set.
// It wraps SendScsi with the vendor commands, keeps what the station learns about the
// disk (controller firmware byte, flash description) and carries the low-level format
// as its virtual Format(). One object per job, used only on the job's thread.
//
// Class tree: CDrive <- CQ9Drive <- CR743Byte <- CErase; the last three are the
// production and clean drives of src/format, which also own the format's state
// (block maps, system blocks, sorting state).

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/device_handle.h"
#include "device/scsi_command.h"
#include "drive/controller_data.h"
#include "drive/drive_context.h"
#include "drive/drive_log.h"
#include "drive/flash_params.h"
#include "drive/slot_display.h"
#include "results/result_codes.h"

namespace velmira {

class CDrive {
public:
    CDrive(DeviceHandle device, const DriveContext& context);
    virtual ~CDrive() = default;
    CDrive(const CDrive&) = delete;
    CDrive& operator=(const CDrive&) = delete;

    // The low-level format; the base form only reports that a derived class must provide it.
    virtual int Format();
    // Progress in per-mille; the plain drive has none.
    virtual uint32_t GetProgress();

    uint8_t GetErrorCode() const { return ErrorCode; }
    const char* ClassName() const { return className_.data(); }
    const DriveContext& Context() const { return context_; }
    // The drive's own copy of the option block: the format marks it for the setting
    // sector without touching the station's copy.
    FeatureOptions& Options() { return context_.Options; }
    // Where commands go: the slot's live handle when one is attached, else Device.
    DeviceHandle CurrentDevice() const { return LiveDevice ? LiveDevice->load() : Device; }

    // ---- Logging ----
    // Formats with up to five 32-bit arguments (arguments after the last one that is
    // not -1 are dropped), cuts to 255 characters and appends to Log when present.
    void LogPrintf(const char* format, int32_t a = -1, int32_t b = -1, int32_t c = -1, int32_t d = -1,
                   int32_t e = -1);
    // Appends a ready text, cut to 255 characters.
    void LogText(std::string_view text);

    // ---- Command primitives: 1 = success, 0 = failure unless said ----
    // At extra-detail log level 1 or more a failed command logs its block, SCSI status,
    // sense key, ASC/ASCQ and system error.
    int SendCommand(const Cdb& cdb, void* data, uint32_t length, int direction);
    int ReadStatusBytes(uint8_t* buffer, uint32_t n);
    int EraseBlock(uint32_t sectorAddress);
    // Fills the 512-byte buffer with 0xFF, then reads the flash ID table.
    int ReadFlashIdTable(std::span<uint8_t, 512> buffer);
    int ReadFlashExtInfo(std::span<uint8_t, 512> buffer);
    int SetFlashOption(uint32_t flag);
    // One status byte per block; count 1..256.
    int ScanBlocks(uint16_t firstBlock, uint32_t count, std::span<uint8_t, 512> buffer);
    // data / buffer hold SectorTransferLength(count) bytes: the sectors, then one
    // 512-byte spare block per 4 sectors. Shorter spans are refused (0, nothing sent).
    int WriteSectors(uint32_t sectorAddress, uint8_t count, std::span<const uint8_t> data, bool withSpare);
    int ReadSectors(uint32_t sectorAddress, uint8_t count, std::span<uint8_t> buffer, bool withSpare);
    // Write, read back with spare, compare the data sectors; logs what differs.
    int WriteVerify(uint32_t sectorAddress, uint8_t count, std::span<const uint8_t> data, bool withSpare);
    // One 2 KB page with spare (2560 bytes) written and read back; the first
    // compareLength bytes are compared.
    int WritePageVerify(uint32_t sectorAddress, std::span<const uint8_t, 2560> page, uint32_t compareLength);
    // The firmware-install form: compares up to the last non-zero byte among the
    // first 2046 data bytes; a page that is zero there counts as verified.
    int WriteFirmwarePageVerify(uint32_t sectorAddress, std::span<const uint8_t, 2560> page);
    int ReadRam(uint32_t address, std::span<uint8_t, 512> buffer);
    int WriteRam(uint32_t address, std::span<const uint8_t, 512> data);
    int ReadInfoPage(std::span<uint8_t, 2048> buffer);
    // Sent twice on controllers below 0x90; the second result counts.
    int WriteInfoPage(std::span<const uint8_t, 2048> data);
    // FF 1D, then 200 ms.
    int ResetController();
    int SetFlashInterface(uint8_t mode);
    // Sends an FF 40 command with a data phase of pageLength bytes that begins with
    // the routine's code (zero after it). 0 when the code does not fit.
    int RunRoutine(const Cdb& cdb, std::span<const uint8_t> routine, uint32_t pageLength);
    // Force-CE on or off: one page (sectors per page x 512) led by the Force-CE routine.
    int SetForceCE(bool on);
    // Page-size probe of the erase-all: pageLength 2048 or 4096.
    int ProbePageSize(uint32_t pageLength);
    // Multi-block erase of `count` blocks of chip enable `ce` from `firstBlock`
    // (block number within that CE). Controllers other than 0xA4..0xA7: nothing is sent, 0.
    int EraseBlocksRoutine(uint8_t ce, uint32_t firstBlock, uint8_t count, uint8_t argument = 0);
    // Runs the address routine for the last logical sector read; the answer is then
    // in controller RAM at 0xA000 (ReadRam).
    int RunLastReadAddressRoutine();
    // Result ignored by the controller side: always 1.
    int SetBaudRate(uint32_t baud);
    // "S", "C", 0xA0, kind, length, the bytes, XOR check byte; 512 bytes out.
    int SendParameterPacket(uint8_t kind, std::span<const uint8_t> bytes);

    // A maker file's bytes, or empty after logging why they are not there.
    std::span<const uint8_t> MakerImage(MakerFile file);

    // ---- Flash identification and options ----
    int IdentifyFlash();
    void ResolveFlashOptions();

    // The last flash ID table identification worked on (after its byte rules).
    const std::array<uint8_t, 512>& IdTable() const { return idTable_; }

    // ---- Fields ----
    DeviceHandle Device;
    // The slot's handle as the device layer keeps it, set by the job: a disk that leaves
    // the bus for a controller restart comes back with a new handle, and the drive's
    // commands follow it. Absent = Device is used.
    const std::atomic<DeviceHandle>* LiveDevice = nullptr;
    uint8_t FirmwareVersion = 0;
    uint8_t ErrorCode = 0;
    DriveLog* Log = nullptr;  // absent = nothing is logged
    SlotDisplay Display;      // the slot's status line, set by the job; absent = nothing shown
    uint32_t TwoPassProgress = 0;
    int32_t ListGroup = 0;
    int32_t ListRow = 0;
    FlashParams Flash;
    uint32_t ProgressDone = 0;
    uint32_t FlashRegisterCheck = 0;
    uint8_t ForceCEEnabled = 0;
    // The serial number the card information step took for this disk; empty before.
    std::string SerialNumber;

protected:
    // Each level of the constructor chain reads the firmware byte again.
    void ReadFirmwareByte();
    void SetClassName(const char* name);

private:
    void LogCommandFailure(const ScsiCommand& command);

    void DecodeMakerRules(const std::array<uint8_t, 5>& id);
    // Logs the read-back differences of a verify over `length` bytes.
    void LogCompareFailure(uint32_t sectorAddress, const uint8_t* written, const uint8_t* read, uint32_t length);
    void LogVerifyError(const char* format, uint32_t sectorAddress);
    int VerifyReadBack(uint32_t sectorAddress, uint8_t count, const uint8_t* written, uint32_t compareLength);
    uint32_t PageBytes() const { return Flash.SectorsPerPage * 512; }

    DriveContext context_;
    std::array<char, 20> className_{};
    std::array<uint8_t, 512> idTable_{};
};

} // namespace velmira
