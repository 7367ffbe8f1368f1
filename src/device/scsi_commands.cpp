/*
 * Builds 12-byte command blocks and sends them through SendScsi, turning its 1 or 0 into a bool or
 * a decoded value. Small builders fix the bytes, and the sending functions add the buffer, length
 * and direction. Larger queries chain these: the firmware version may need an inquiry after the
 * status bytes, and the formatted size walks from inquiry to partition table to boot sector.
 * Nothing is kept between calls, and a failed step ends most chains with a fallback value.
 */
#include "device/scsi_commands.h"

#include <cstring>
#include <vector>

#include "device/scsi_transport.h"
#include "platform/byte_order.h"
#include "device/station_disk.h"
#include "platform/clock.h"

namespace velmira {

namespace {

Cdb Make(std::initializer_list<uint8_t> bytes)
{
    // Bytes not listed stay zero, so builders give only the leading ones. The list must not exceed
    // the block's 12 bytes.
    Cdb cdb{};
    std::size_t i = 0;
    for (uint8_t b : bytes)
        cdb[i++] = b;
    return cdb;
}

int Send(DeviceHandle device, const Cdb& cdb, void* data, uint32_t length, int flags)
{
    return SendScsi(device, cdb.data(), data, length, flags);
}

} // namespace

Cdb TestUnitReadyCdb() { return Make({0x00}); }
// The allocation length 0x12 is 18 and has to match the sense buffer in RequestSense, as 0x38 in
// the next block matches kInquiryLength, 56.
Cdb RequestSenseCdb() { return Make({0x03, 0x00, 0x00, 0x00, 0x12}); }
Cdb InquiryCdb() { return Make({0x12, 0x00, 0x00, 0x00, 0x38}); }
Cdb ReadCapacityCdb() { return Make({0x25}); }

Cdb Read10Cdb(uint32_t lba, uint16_t count)
{
    Cdb cdb = Make({0x28});
    // For example, LBA 0x00012345 goes into bytes 2 to 5 as 00 01 23 45, and a count of 128 into
    // bytes 7 and 8 as 00 80.
    PutBe32(&cdb[2], lba);
    cdb[7] = static_cast<uint8_t>(count >> 8);
    cdb[8] = static_cast<uint8_t>(count);
    return cdb;
}

Cdb Write10Cdb(uint32_t lba, uint16_t count)
{
    // READ(10) and WRITE(10) share one layout, so only the operation code is replaced.
    Cdb cdb = Read10Cdb(lba, count);
    cdb[0] = 0x2A;
    return cdb;
}

Cdb ReadStatusBytesCdb() { return Make({0xFF, 0x02}); }
Cdb ReadFlashIdTableCdb() { return Make({0xFF, 0x03, 0x68}); }
Cdb ResetControllerCdb() { return Make({0xFF, 0x1D}); }
Cdb ForceCECdb(bool on) { return Make({0xFF, 0x40, static_cast<uint8_t>(on ? 0x80 : 0x00), 0x00}); }
Cdb SetResultIndicatorCdb(bool passed) { return Make({0xFF, 0x08, 0xFF, static_cast<uint8_t>(passed ? 1 : 0)}); }
Cdb ReportSlotStatusCdb(uint8_t code) { return Make({0xFF, 0x14, code}); }
Cdb ReadModeByteCdb() { return Make({0xFF, 0x01}); }
Cdb WriteModeByteCdb(uint8_t value) { return Make({0xFE, 0x00, value}); }

bool TestUnitReady(DeviceHandle device) { return Send(device, TestUnitReadyCdb(), nullptr, 0, 0) == 1; }

bool RequestSense(DeviceHandle device)
{
    uint8_t sense[18] = {};
    return Send(device, RequestSenseCdb(), sense, sizeof sense, kFlagDataIn) == 1;
}

bool Inquiry(DeviceHandle device, uint8_t* buffer56)
{
    return Send(device, InquiryCdb(), buffer56, kInquiryLength, kFlagDataIn) == 1;
}

uint32_t ReadCapacity(DeviceHandle device)
{
    // The result is ignored, since a pending unit attention can be reported here instead of
    // failing the capacity command; only that command decides the outcome.
    TestUnitReady(device);
    uint8_t data[8] = {};
    if (Send(device, ReadCapacityCdb(), data, sizeof data, kFlagDataIn) != 1)
        return 0;
    const uint32_t last = static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    // The disk reports its last address, not a count: 0x0003FFFF gives 262,144 sectors. 0xFFFFFFFF
    // wraps to 0, which reads as a failure.
    return last + 1;
}

bool Read10(DeviceHandle device, uint32_t lba, uint32_t count, uint8_t* buffer)
{
    // Checked before the count is narrowed to 16 bits, where 65,537 would become 1. The largest
    // transfer, 128 x 512 = 65,536 bytes, fits the limit of SendScsi.
    if (count > kMaxSectorsPerTransfer)
        return false;
    return Send(device, Read10Cdb(lba, static_cast<uint16_t>(count)), buffer, count * 512, kFlagDataIn) == 1;
}

bool Write10(DeviceHandle device, uint32_t lba, uint32_t count, const uint8_t* buffer)
{
    if (count > kMaxSectorsPerTransfer)
        return false;
    // The cast is needed because a command record has one data pointer for both directions; here
    // it is the source.
    return Send(device, Write10Cdb(lba, static_cast<uint16_t>(count)), const_cast<uint8_t*>(buffer), count * 512,
                kFlagDataOut) == 1;
}

bool ReadStatusBytes(DeviceHandle device, uint8_t* buffer, uint32_t n)
{
    return Send(device, ReadStatusBytesCdb(), buffer, n < 16 ? n : 16, kFlagDataIn) == 1;
}

uint8_t ReadFirmwareVersion(DeviceHandle device, const std::string& vendorName)
{
    uint8_t status[16] = {};
    if (!ReadStatusBytes(device, status, sizeof status))
        return 0;
    if (status[0] != 0x72)
        return status[0];
    uint8_t inq[kInquiryLength] = {};
    // The status already gave 0x72, so a failed inquiry keeps that answer instead of reporting 0.
    if (!Inquiry(device, inq))
        return 0x72;
    const bool product = std::memcmp(inq + 36, "MVDSK", 5) == 0;
    const bool vendor = std::memcmp(inq + 8, "MORVANTE", 8) == 0;
    const bool configured = InquiryVendorIs(inq, vendorName);
    return (product || vendor || configured) ? 0x77 : 0x72;
}

bool ReadFlashIdTable(DeviceHandle device, uint8_t* buffer512)
{
    return Send(device, ReadFlashIdTableCdb(), buffer512, kFlashIdTableLength, kFlagDataIn) == 1;
}

bool ResetController(DeviceHandle device)
{
    const bool ok = Send(device, ResetControllerCdb(), nullptr, 0, 0) == 1;
    // The pause is taken after a failed command too.
    StationClock().SleepMs(200);
    return ok;
}

bool ForceCEOff(DeviceHandle device, uint32_t pageSectors, std::span<const uint8_t, 16> routine)
{
    // Without a known page size (the flash was never identified) the command goes
    // without its data page.
    std::vector<uint8_t> page(static_cast<std::size_t>(pageSectors) * 512, 0);
    // An empty page has no room for the 16 bytes. At the other end 128 sectors is the most that
    // passes, as 129 x 512 = 66,048 bytes exceeds the data phase limit and SendScsi returns 0.
    if (!page.empty())
        std::memcpy(page.data(), routine.data(), routine.size());
    return Send(device, ForceCECdb(false), page.data(), static_cast<uint32_t>(page.size()), kFlagDataOut) == 1;
}

bool SetResultIndicator(DeviceHandle device, bool passed)
{
    return Send(device, SetResultIndicatorCdb(passed), nullptr, 0, 0) == 1;
}

bool ReportSlotStatus(DeviceHandle device, uint8_t code)
{
    return Send(device, ReportSlotStatusCdb(code), nullptr, 0, 0) == 1;
}

bool MarkDiskFinished(DeviceHandle device)
{
    uint8_t b = 0;
    if (Send(device, ReadModeByteCdb(), &b, 1, kFlagDataIn) != 1)
        b = 0;
    // Sets the two lowest bits and keeps the others as read: 0x40 becomes 0x43.
    return Send(device, WriteModeByteCdb(static_cast<uint8_t>(b | 3)), nullptr, 0, 0) == 1;
}

double FormattedSizeMB(DeviceHandle device)
{
    uint8_t inq[kInquiryLength] = {};
    // The low five bits of byte 0 are the peripheral device type; 5 is a CD/DVD device, which has
    // no partition to measure.
    if (!Inquiry(device, inq) || (inq[0] & 0x1F) == 5)
        return 0;
    uint8_t sector[512] = {};
    if (!Read10(device, 0, 1, sector))
        return 0;
    // Start LBA in the first MBR partition entry (446 + 8). It must be taken out now because the
    // next read reuses the buffer.
    const uint32_t start = Get32(sector + 454);
    if (!Read10(device, start, 1, sector))
        return 0;
    // A FAT32 boot sector keeps its FAT size as a 32-bit value at byte 36; reading
    // all of it keeps the size right for FATs of 65,536 sectors and more.
    uint32_t fatSize = Get16(sector + 22);
    if (fatSize == 0)
        fatSize = Get32(sector + 36);
    const uint32_t fatCount = sector[16];
    const double total = Get32(sector + 32);
    // 2048 sectors of 512 bytes make one MB. With 206,896 sectors in total and two FATs of 1,000,
    // 204,800 remain, which is 100 MB. Working in double lets a too small total come out negative
    // instead of wrapping.
    return (total - static_cast<double>(fatSize) * fatCount - 96.0) / 2048.0;
}

} // namespace velmira
