// The FF 40 family: short routines in the controller's own code, sent at the start
// of the data phase, with their parameters in the command block.

#include <cstring>
#include <vector>

#include "device/scsi_commands.h"
#include "drive/drive.h"
#include "drive/vendor_commands.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// The multi-block erase routine carries a second page number at data bytes 1908..1910.
constexpr uint32_t kEraseRoutineMinPage = 1911;

} // namespace

// An empty result needs no check by callers that pass it on to RunRoutine, which refuses it. The
// bytes belong to the shared controller data, which the drive's context keeps alive.
std::span<const uint8_t> CDrive::MakerImage(MakerFile file)
{
    if (!context_.Controller) {
        LogText(StrPrintf("   ### Error: Controller files not loaded (%s).\r\n", MakerFileOf(file).fileName));
        return {};
    }
    auto image = context_.Controller->Image(file);
    if (image.empty())
        LogText(StrPrintf("   ### Error: Controller file %s.\r\n", context_.Controller->Problem(file).c_str()));
    return image;
}

int CDrive::RunRoutine(const Cdb& cdb, std::span<const uint8_t> routine, uint32_t pageLength)
{
    if (routine.empty() || routine.size() > pageLength)
        return 0;
    // The page is sent at full length whatever the routine's size: a 16-byte routine in a
    // 2048-byte page is followed by 2032 zeros.
    std::vector<uint8_t> page(pageLength, 0);
    std::memcpy(page.data(), routine.data(), routine.size());
    return SendCommand(cdb, page.data(), pageLength, kFlagDataOut);
}

int CDrive::SetForceCE(bool on) { return RunRoutine(ForceCECdb(on), MakerImage(MakerFile::ForceCE), PageBytes()); }

int CDrive::ProbePageSize(uint32_t pageLength)
{
    return RunRoutine(PageSizeProbeCdb(), MakerImage(MakerFile::PageSizeProbe), pageLength);
}

int CDrive::EraseBlocksRoutine(uint8_t ce, uint32_t firstBlock, uint8_t count, uint8_t argument)
{
    const bool laterFamily = FirmwareVersion == 0xA6 || FirmwareVersion == 0xA7;
    const bool earlierFamily = FirmwareVersion == 0xA4 || FirmwareVersion == 0xA5;
    if (!laterFamily && !earlierFamily)
        return 0;
    // Byte 1910 must lie inside the page: 4 sectors give 2048 bytes and pass, 3 give 1536 and are
    // refused, as is a flash description still at zero.
    if (PageBytes() < kEraseRoutineMinPage)
        return 0;
    // On 0xA6/0xA7, bit 7 of the chip-enable byte marks pages of 8 or more sectors or NewIdFlash,
    // so chip enable 2 is sent as 0x82.
    uint8_t ceByte = ce;
    if (laterFamily && (Flash.SectorsPerPage >= 8 || Flash.NewIdFlash))
        ceByte |= 0x80;
    // The command addresses pages, not blocks: block 10 with 128 pages per block starts at page
    // 1280.
    const uint32_t firstPage = firstBlock * Flash.PagesPerBlock;
    const Cdb cdb = MultiBlockEraseCdb(ceByte, firstPage, Flash.PagesPerBlock, argument, count);
    return RunRoutine(cdb, MakerImage(laterFamily ? MakerFile::EraseReadA6 : MakerFile::EraseReadA4), PageBytes());
}

// Success means only that the routine was sent; the caller still has to fetch the answer with
// ReadRam.
int CDrive::RunLastReadAddressRoutine()
{
    return RunRoutine(LastReadAddressCdb(), MakerImage(MakerFile::LastReadAddress), PageBytes());
}

} // namespace velmira
