#pragma once
// Command blocks of the controller's vendor command set (byte 0 = 0xFF), built apart
// from sending so that their bytes can be checked. Addresses are little-endian
// unless said; a sector address is (block x pages per block + page) x sectors per
// page + sector within the page.

#include <cstdint>

#include "device/scsi_command.h"

namespace velmira {

inline constexpr uint32_t kVendorTableLength = 512;   // ID table, extended info, scan, RAM window
inline constexpr uint32_t kInfoPageLength = 2048;
inline constexpr uint32_t kPageWithSpareLength = 2560; // one 2 KB page and its spare block

// Data phase of WriteSectors / ReadSectors: n sectors, then one 512-byte spare block
// per 4 sectors.
inline constexpr uint32_t SectorTransferLength(uint32_t count) { return (count + count / 4) * 512; }

Cdb EraseBlockCdb(uint32_t sectorAddress);
Cdb ReadFlashExtInfoCdb();
Cdb SetFlashOptionCdb(uint32_t flag);
// scanMode: the value sent in byte 6 (see ScanModeFromOption).
Cdb ScanBlocksCdb(uint16_t firstBlock, uint32_t count, uint8_t scanMode);
// Byte 6 of the block scan from the station option ID15.
uint8_t ScanModeFromOption(uint32_t id15);
Cdb WriteSectorsCdb(uint32_t sectorAddress, uint8_t count, bool withSpare);
Cdb ReadSectorsCdb(uint32_t sectorAddress, uint8_t count, bool withSpare);
Cdb ReadRamCdb(uint32_t address);
Cdb WriteRamCdb(uint32_t address);
Cdb ReadInfoPageCdb();
Cdb WriteInfoPageCdb();
Cdb SetFlashInterfaceCdb(uint8_t mode);
Cdb SetBaudRateCdb(uint32_t baud);
// The speed code sent for a baud rate: truncation of 256 - 468432.22 / baud + 0.5,
// kept within 0..255 (rates below about 1,830 baud cannot be expressed).
uint8_t BaudRateCode(uint32_t baud);
Cdb SendParameterPacketCdb();

// FF 40 routine commands.
Cdb PageSizeProbeCdb();
// ceByte: the chip enable, with 0x80 already OR-ed in where the controller wants it.
Cdb MultiBlockEraseCdb(uint8_t ceByte, uint32_t firstPage, uint16_t pagesPerBlock, uint8_t argument, uint8_t count);
Cdb LastReadAddressCdb();
// Sorting test 2 (program, byte 2 = program mode 0..3) or test 3 (read, byte 2 = 1) of
// `count` blocks from the block whose first page is `firstPage`, over `testPages`
// listed pages; byte 9 is the pass bit. Test 1 is the multi-block erase.
Cdb SortingTestCdb(uint8_t operation, uint8_t ceByte, uint32_t firstPage, uint16_t pagesPerBlock, uint8_t testPages,
                   uint8_t passBit, uint8_t count);
// Block page test of `pageCount` listed pages of the block whose first page is
// `firstPage` (within chip enable `ce`).
Cdb BlockTestCdb(uint16_t pagesPerBlock, uint8_t ce, uint32_t firstPage, uint8_t pageCount);

} // namespace velmira
