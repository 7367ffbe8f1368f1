/*
 * Runs the card information step in a fixed order: take a serial number, record and announce it,
 * gather the page's fields, wait for the disk, write the page. The fields come from the card
 * settings, the drive's flash parameters and option block, and the format state, so those must be
 * filled before the call. Each failure leaves through Fail, which logs the reason and sets the
 * error code.
 */
#include "format/card_information_write.h"

#include <ctime>

#include "config/feature_options.h"
#include "device/scsi_commands.h"
#include "drive/disk_return.h"
#include "format/card_information.h"
#include "format/serial_number_source.h"
#include "platform/clock.h"

namespace velmira {

namespace {

constexpr std::size_t kOptionId21 = 84;

std::string LocalTimeText(std::time_t now)
{
    // localtime_r fills a caller-owned structure, so jobs running side by side do not share the
    // static buffer of localtime.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int Fail(CDrive& drive, const std::string& line)
{
    drive.LogText(line);
    drive.ErrorCode = kResultWriteFailed;
    return 0;
}

} // namespace

int WriteCardInformation(CDrive& drive, const FormatState& state, const CardSettings& card, uint32_t maxLba)
{
    if (!card.Serials)
        return Fail(drive, "   ### Err: no serial number source for this station.\r\n");
    SerialRequest request;
    request.SNFormat = card.SNFormat;
    request.SNLength = card.SNLength;
    request.FixedSN = card.FixedSN;
    request.SNPrefix = card.SNPrefix;
    request.Slot = card.Slot;
    const SerialResult serial = card.Serials->Take(request);
    if (!serial.Ok)
        return Fail(drive, "   ### Err: no serial number: " + serial.Error + "\r\n");
    drive.LogText("   SN=" + serial.Serial + "\r\n");
    // From here on the serial is recorded in the drive and the callback has been told, even if the
    // page write below fails.
    drive.SerialNumber = serial.Serial;
    if (card.SerialGiven)
        card.SerialGiven(serial.Serial);

    const FlashParams& f = drive.Flash;
    CardInformation info;
    info.Vid = card.Vid;
    info.Pid = card.Pid;
    info.VendorName = card.VendorName;
    info.ProductName = card.ProductName;
    info.EnableSN = card.EnableSN != 0;
    // Only the exact value 1 turns this on, while EnableSN accepts any non-zero value.
    info.HidEnable = card.HidEnable == 1;
    // New-ID flash stores the doubled number: a maxLba of 1000 goes into the page as 2000.
    info.MaxLba = f.NewIdFlash ? 2 * maxLba : maxLba;
    info.Id21Bit0 = (drive.Options().U8(kOptionId21) & 1) != 0;
    info.HighPower = drive.Options().U8(FeatureOptions::kHighPower);
    info.LedFlag = card.LedFlag;
    info.LedBlink = card.LedBlink;
    info.BackupBlockAddress = state.System.BackupBlockAddress;
    info.TotalBlocks = f.TotalBlocks;
    info.PagesPerBlock = f.PagesPerBlock;
    info.BootBlock = state.System.BootBlock;
    info.SectorsPerPage = static_cast<uint16_t>(f.SectorsPerPage);
    info.SerialNumber = serial.Serial;
    info.VersionText = card.VersionText;
    info.LocalTime = LocalTimeText(StationClock().Now());
    const CardInformationPage page = BuildCardInformationPage(info);

    drive.LogText("   Write CIS data.\r\n");
    // The page can only be written once the disk answers again after its reset, so the wait must
    // stay directly ahead of the write.
    if (!WaitForDiskReturn(drive))
        return Fail(drive, "   ### Err: the disk did not come back from its reset.\r\n   ### Err: CIS write failed.\r\n");
    if (!drive.WriteInfoPage(page))
        return Fail(drive, "   ### Err: CIS write failed.\r\n");
    return 1;
}

} // namespace velmira
