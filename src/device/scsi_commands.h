#pragma once
// Standard SCSI commands the station uses, and the small device-level vendor commands
// it sends outside the drive object. LBAs and counts are big-endian in the block.

#include <cstdint>
#include <span>
#include <string>

#include "device/scsi_command.h"

namespace velmira {

// Command blocks, built apart from sending so their bytes can be checked.
Cdb TestUnitReadyCdb();
Cdb RequestSenseCdb();
Cdb InquiryCdb();
Cdb ReadCapacityCdb();
Cdb Read10Cdb(uint32_t lba, uint16_t count);
Cdb Write10Cdb(uint32_t lba, uint16_t count);
Cdb ReadStatusBytesCdb();
Cdb ReadFlashIdTableCdb();
Cdb ResetControllerCdb();
Cdb ForceCECdb(bool on);
Cdb SetResultIndicatorCdb(bool passed);
Cdb ReportSlotStatusCdb(uint8_t code);
Cdb ReadModeByteCdb();
Cdb WriteModeByteCdb(uint8_t value);

inline constexpr uint32_t kInquiryLength = 56;
inline constexpr uint32_t kFlashIdTableLength = 512;
inline constexpr uint32_t kMaxSectorsPerTransfer = 128;

bool TestUnitReady(DeviceHandle device);
bool RequestSense(DeviceHandle device);
bool Inquiry(DeviceHandle device, uint8_t* buffer56);
// Sectors of the disk (last LBA + 1), 0 when the command fails. Sends TEST UNIT READY first.
uint32_t ReadCapacity(DeviceHandle device);
// At most 128 sectors per command; larger counts are refused.
bool Read10(DeviceHandle device, uint32_t lba, uint32_t count, uint8_t* buffer);
bool Write10(DeviceHandle device, uint32_t lba, uint32_t count, const uint8_t* buffer);

// FF 02: controller status, min(n, 16) bytes; byte 0 is the firmware version byte.
bool ReadStatusBytes(DeviceHandle device, uint8_t* buffer, uint32_t n);
// Byte 0 of the status, 0 when the command fails. A 0x72 controller whose inquiry
// names the station (product "MVDSK" at 36, vendor "MORVANTE" or vendorName at 8)
// answers 0x77.
uint8_t ReadFirmwareVersion(DeviceHandle device, const std::string& vendorName);
// FF 03 68: the 512-byte flash ID table.
bool ReadFlashIdTable(DeviceHandle device, uint8_t* buffer512);
// FF 1D, then a 200 ms pause; the disk leaves the bus and comes back.
bool ResetController(DeviceHandle device);
// FF 40 00 00 with a data page of pageSectors x 512 bytes that begins with the
// 16-byte controller routine and is zero after it.
bool ForceCEOff(DeviceHandle device, uint32_t pageSectors, std::span<const uint8_t, 16> routine);
bool SetResultIndicator(DeviceHandle device, bool passed);
bool ReportSlotStatus(DeviceHandle device, uint8_t code);
// FF 01 reads the mode byte b (0 when the read fails), then FE 00 (b | 3).
// Returns the result of the second command.
bool MarkDiskFinished(DeviceHandle device);
// Data area of the first partition in MB; 0 or less when it cannot be determined.
double FormattedSizeMB(DeviceHandle device);

} // namespace velmira
