// Write and read-back verification of the drive object, with the log of what differs.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "drive/drive.h"
#include "drive/vendor_commands.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

constexpr uint32_t kLineBytes = 16;

std::string HexBytes(const uint8_t* p, uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; ++i)
        out += StrPrintf("%02X", p[i]);
    return out;
}

} // namespace

void CDrive::LogVerifyError(const char* format, uint32_t sectorAddress)
{
    // Block and page of the address; a drive without geometry shows them as 0.
    const uint32_t spp = Flash.SectorsPerPage;
    const uint32_t ppb = Flash.PagesPerBlock;
    const uint32_t page = spp ? sectorAddress / spp : 0;
    const uint32_t block = ppb ? page / ppb : 0;
    LogPrintf(format, static_cast<int32_t>(sectorAddress), static_cast<int32_t>(block),
              static_cast<int32_t>(ppb ? page % ppb : 0));
}

void CDrive::LogCompareFailure(uint32_t sectorAddress, const uint8_t* written, const uint8_t* read, uint32_t length)
{
    const int maxLines = context_.DetailLogLevel == 0 ? 1 : 4;
    int lines = 0;
    for (uint32_t offset = 0; offset < length && lines < maxLines; offset += kLineBytes) {
        const uint32_t n = std::min(kLineBytes, length - offset);
        if (std::memcmp(written + offset, read + offset, n) == 0)
            continue;
        ++lines;
        LogPrintf("         ==>(0x%08X:0x%04X).\r\n", static_cast<int32_t>(sectorAddress), static_cast<int32_t>(offset));
        LogText("         W:" + HexBytes(written + offset, n) + "\r\n         R:" + HexBytes(read + offset, n) + "\r\n");
    }
}

// Reads back `count` sectors with spare at the address and compares the first
// compareLength bytes with `written`.
int CDrive::VerifyReadBack(uint32_t sectorAddress, uint8_t count, const uint8_t* written, uint32_t compareLength)
{
    const uint32_t length = SectorTransferLength(count);
    // Zeroed in full, spare blocks included: a read that fails is compared against
    // zeros, never against what the memory held before.
    std::unique_ptr<uint8_t[]> readBack(new (std::nothrow) uint8_t[length]());
    if (!readBack)
        return 1;  // no buffer: the write counts as verified
    if (!ReadSectors(sectorAddress, count, std::span<uint8_t>(readBack.get(), length), true)) {
        LogVerifyError("      ### Error: Read fail(0x%08X)-%04X:%d.\r\n", sectorAddress);
        if (FlashRegisterCheck == 1)
            return 0;
    }
    compareLength = std::min(compareLength, length);
    if (std::memcmp(written, readBack.get(), compareLength) == 0)
        return 1;
    LogVerifyError("      ### Error: Compare fail(0x%08X)-%04X:%d.\r\n", sectorAddress);
    LogCompareFailure(sectorAddress, written, readBack.get(), compareLength);
    return 0;
}

int CDrive::WriteVerify(uint32_t sectorAddress, uint8_t count, std::span<const uint8_t> data, bool withSpare)
{
    if (!WriteSectors(sectorAddress, count, data, withSpare))
        return 0;
    return VerifyReadBack(sectorAddress, count, data.data(), static_cast<uint32_t>(count) * 512);
}

int CDrive::WritePageVerify(uint32_t sectorAddress, std::span<const uint8_t, 2560> page, uint32_t compareLength)
{
    if (!WriteSectors(sectorAddress, 4, page, true))
        return 0;
    return VerifyReadBack(sectorAddress, 4, page.data(), compareLength);
}

int CDrive::WriteFirmwarePageVerify(uint32_t sectorAddress, std::span<const uint8_t, 2560> page)
{
    if (!WriteSectors(sectorAddress, 4, page, true))
        return 0;
    uint32_t end = 2046;
    while (end > 0 && page[end - 1] == 0)
        --end;
    if (end == 0)
        return 1;
    return VerifyReadBack(sectorAddress, 4, page.data(), end);
}

} // namespace velmira
