/*
 * Fills in the byte layouts of the vendor commands and sends nothing itself. The builders start
 * from a zeroed block with the opcode in byte 1, so bytes they leave alone go out as 0. Sector and
 * RAM addresses are stored low byte first, while the page numbers of the 0x40 routines are stored
 * high byte first.
 */
#include "drive/vendor_commands.h"

#include <algorithm>
#include <cmath>

#include "platform/byte_order.h"

namespace velmira {

namespace {

Cdb Vendor(uint8_t op, uint8_t b2 = 0, uint8_t b3 = 0)
{
    Cdb cdb{};
    cdb[0] = 0xFF;
    cdb[1] = op;
    cdb[2] = b2;
    cdb[3] = b3;
    return cdb;
}

Cdb SectorCommand(uint8_t op, uint32_t sectorAddress, uint8_t count, bool withSpare)
{
    Cdb cdb = Vendor(op, withSpare ? 1 : 0, count);
    Put32(&cdb[4], sectorAddress);
    return cdb;
}

// Byte 2 tells the controller whether the address is at or above 0x1000. Put32 fills bytes 3 to 6
// and byte 5 is then cleared, which drops address bits 16 to 23: 0x1234 goes out as 1, 0x34, 0x12,
// 0.
Cdb RamCommand(uint8_t op, uint32_t address)
{
    Cdb cdb = Vendor(op, address >= 0x1000 ? 1 : 0);
    Put32(&cdb[3], address);
    cdb[5] = 0;
    return cdb;
}

} // namespace

Cdb EraseBlockCdb(uint32_t sectorAddress)
{
    Cdb cdb = Vendor(0x03, 0x66, 0x01);
    Put32(&cdb[4], sectorAddress);
    return cdb;
}

Cdb ReadFlashExtInfoCdb() { return Vendor(0x03, 0x7A); }

Cdb SetFlashOptionCdb(uint32_t flag) { return Vendor(0x03, 0x7B, flag == 1 ? 1 : 0); }

Cdb ScanBlocksCdb(uint16_t firstBlock, uint32_t count, uint8_t scanMode)
{
    // The block number is split around byte 4: block 0x0123 puts 0x23 in byte 3 and 0x01 in byte
    // 4.
    Cdb cdb = Vendor(0x03, 0x7C, static_cast<uint8_t>(firstBlock));
    cdb[4] = static_cast<uint8_t>(firstBlock >> 8);
    cdb[5] = static_cast<uint8_t>(count);  // 256 goes as 0
    cdb[6] = scanMode;
    return cdb;
}

uint8_t ScanModeFromOption(uint32_t id15)
{
    // Bit 7 is ignored, so 0x81 selects the same mode as 1.
    switch (id15 & 0x7F) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 0;
    default:
        return 0xFF;
    }
}

Cdb WriteSectorsCdb(uint32_t sectorAddress, uint8_t count, bool withSpare)
{
    return SectorCommand(0x09, sectorAddress, count, withSpare);
}

Cdb ReadSectorsCdb(uint32_t sectorAddress, uint8_t count, bool withSpare)
{
    return SectorCommand(0x0A, sectorAddress, count, withSpare);
}

Cdb ReadRamCdb(uint32_t address) { return RamCommand(0x11, address); }
Cdb WriteRamCdb(uint32_t address) { return RamCommand(0x12, address); }
Cdb ReadInfoPageCdb() { return Vendor(0x1B); }
Cdb WriteInfoPageCdb() { return Vendor(0x1C); }
Cdb SetFlashInterfaceCdb(uint8_t mode) { return Vendor(0x1F, mode); }

uint8_t BaudRateCode(uint32_t baud)
{
    if (baud == 0)
        return 0;
    // For 115200 baud this is 256 - 4.07 + 0.5 = 252.43, sent as 252. The clamp must come before
    // the cast, because 1200 baud gives a negative value that does not fit a byte.
    const double t = std::trunc(256.0 - 468432.22 / static_cast<double>(baud) + 0.5);
    return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
}

Cdb SetBaudRateCdb(uint32_t baud) { return Vendor(0xAF, BaudRateCode(baud)); }

Cdb SendParameterPacketCdb() { return Vendor(0xA0); }

Cdb PageSizeProbeCdb()
{
    Cdb cdb = Vendor(0x40);
    cdb[7] = 0x40;
    cdb[8] = 0x01;
    return cdb;
}

Cdb MultiBlockEraseCdb(uint8_t ceByte, uint32_t firstPage, uint16_t pagesPerBlock, uint8_t argument, uint8_t count)
{
    Cdb cdb = Vendor(0x40, 0x00, ceByte);
    // Three bytes, highest first: page 0x012345 goes out as 01 23 45. Bits above 24 are lost, and
    // so are those above 8 of pagesPerBlock, where 256 becomes 0.
    cdb[4] = static_cast<uint8_t>(firstPage >> 16);
    cdb[5] = static_cast<uint8_t>(firstPage >> 8);
    cdb[6] = static_cast<uint8_t>(firstPage);
    cdb[7] = static_cast<uint8_t>(pagesPerBlock);
    cdb[8] = 0;
    cdb[9] = argument;
    cdb[10] = count;
    return cdb;
}

Cdb LastReadAddressCdb() { return Vendor(0x40); }

Cdb SortingTestCdb(uint8_t operation, uint8_t ceByte, uint32_t firstPage, uint16_t pagesPerBlock, uint8_t testPages,
                   uint8_t passBit, uint8_t count)
{
    // Shares the erase layout, with the pass bit as its argument; only bytes 2 and 8, which the
    // erase sends as 0, are replaced.
    Cdb cdb = MultiBlockEraseCdb(ceByte, firstPage, pagesPerBlock, passBit, count);
    cdb[2] = operation;
    cdb[8] = testPages;
    return cdb;
}

Cdb BlockTestCdb(uint16_t pagesPerBlock, uint8_t ce, uint32_t firstPage, uint8_t pageCount)
{
    // Here the pages per block travel in byte 2 rather than 7, and the 0x80 flag is stripped from
    // the chip enable.
    Cdb cdb = Vendor(0x40, static_cast<uint8_t>(pagesPerBlock), static_cast<uint8_t>(ce & 0x7F));
    cdb[4] = static_cast<uint8_t>(firstPage >> 16);
    cdb[5] = static_cast<uint8_t>(firstPage >> 8);
    cdb[6] = static_cast<uint8_t>(firstPage);
    cdb[7] = 2;
    cdb[8] = pageCount;
    cdb[9] = 1;
    cdb[10] = 1;
    cdb[11] = 0;
    return cdb;
}

} // namespace velmira
