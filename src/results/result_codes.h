#pragma once
// The result codes of a slot and the operator text each one shows.
//
// One number space serves the job's `ResultCode`, the drive object's `ErrorCode` and
// the reason codes of the disk layout; the numbers appear in logs and reports, so
// they never change. Every code the station sets or tests has a name here: no other
// file writes a result as a bare number. The disk layer (which may include only
// platform/) keeps its own names for the codes it leaves; a test pins them to these.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmira {

// The operator texts of a failed slot: index n is key "Err<n>" of section ErrorCode
// of the language file.
inline constexpr int kTextBadFlash = 1;               // "Bad or Wrong Flash"
inline constexpr int kTextUserBreak = 2;              // "User BREAK"
inline constexpr int kTextBadController = 3;          // "Bad Controller"
inline constexpr int kTextBadBlocks = 4;              // "Too many bad blocks" (every code without its own text)
inline constexpr int kTextNoHighSpeed = 5;            // "Can't connect to high speed"
inline constexpr int kTextControllerNotSupported = 6; // "Not support controller"
inline constexpr int kTextReadWriteFail = 7;          // "Read/Write Fail", shown with the disk size
inline constexpr int kTextLostConnection = 8;         // "Lost Connection"
inline constexpr int kTextFlashNotSupported = 9;      // "Not Supported Flash"
inline constexpr int kTextNoOldSetting = 10;          // "Old Setting not been found"
inline constexpr int kTextDiskNotBack = 11;           // the disk did not come back after its restart
inline constexpr int kTextCdromImage = 12;            // the CD-ROM image is too large or missing
inline constexpr int kErrorTextCount = 12;

// Result codes.
inline constexpr uint8_t kResultPassed = 0;
inline constexpr uint8_t kResultControllerFault2 = 2;   // controller fault (no step of this station sets it)
inline constexpr uint8_t kResultBadFlash = 3;           // flash not identified, wrong geometry, flash interface or ID check failed
inline constexpr uint8_t kResultFlashFault4 = 4;        // flash fault (no step of this station sets it)
inline constexpr uint8_t kResultUserBreak = 5;          // the operator stopped the job
inline constexpr uint8_t kResultFlashFault6 = 6;        // flash fault (no step of this station sets it)
inline constexpr uint8_t kResultSizeNotMet = 8;         // the data blocks fall short of every disk-size bin
inline constexpr uint8_t kResultRebootFailed = 9;       // the disk did not come back after its controller restart
inline constexpr uint8_t kResultControllerFault15 = 15; // controller fault (no step of this station sets it)
inline constexpr uint8_t kResultControllerFault16 = 16; // controller fault (no step of this station sets it)
inline constexpr uint8_t kResultControllerFault17 = 17; // controller fault (no step of this station sets it)
inline constexpr uint8_t kResultNotAvailable = 18;      // a step that is not part of this build
inline constexpr uint8_t kResultNoHighSpeed = 24;       // the disk did not connect at high speed
inline constexpr uint8_t kResultWriteFailed = 25;       // a system page could not be written (the allocation retries)
inline constexpr uint8_t kResultCdromTooLarge = 27;     // the CD-ROM image is larger than the disk, or missing
inline constexpr uint8_t kResultSecureFailed = 28;      // the disk layout or its password hints failed
inline constexpr uint8_t kResultCopyTestFailed = 29;    // the copy test failed with no repair left
inline constexpr uint8_t kResultNoCardInfo = 30;        // the card information page is unreadable or not "USBC"
inline constexpr uint8_t kResultNoPartitioning = 31;    // the controller cannot be partitioned
inline constexpr uint8_t kResultIsoNotOpened = 32;      // the ISO image cannot be opened
inline constexpr uint8_t kResultNoRoom = 33;            // an area is too small for what it must hold
inline constexpr uint8_t kResultNoImageBuffer = 34;     // no memory for the image-file buffer
inline constexpr uint8_t kResultCopyAttributes = 35;    // folder copy: a source's attributes could not be read
inline constexpr uint8_t kResultCopyAddEntry = 36;      // folder copy: an entry could not be added
inline constexpr uint8_t kResultCopyRead = 37;          // folder copy: a source could not be read
inline constexpr uint8_t kResultUnitInquiryFailed = 39; // the unit's INQUIRY failed while writing the ISO image
inline constexpr uint8_t kResultVerifyFailed = 40;      // read-back of a written image differs or fails
inline constexpr uint8_t kResultUnitWriteFailed = 41;   // writing an image to a unit failed
inline constexpr uint8_t kResultBootFailed = 50;        // no boot block, or the disk boots with 0 MB
inline constexpr uint8_t kResultNoGoodBlocks = 51;      // fewer than 16 good blocks
inline constexpr uint8_t kResultLostConnection = 52;    // the disk was gone when Clean started
inline constexpr uint8_t kResultDiskInUse = 53;         // a file system mounted from the disk is held: nothing written
inline constexpr uint8_t kResultNoFirmwareBlocks = 60;  // no block could take the firmware
inline constexpr uint8_t kResultControllerFault61 = 61; // controller fault (no step of this station sets it)
inline constexpr uint8_t kResultNoOldSetting = 80;      // the disk is not formatted, so it has no old setting
inline constexpr uint8_t kResultOldSettingFault90 = 90; // old setting not found (no step of this station sets it)
inline constexpr uint8_t kResultFlashNotFound = 199;    // start-up scan: flash not in the catalogue or not the selected one
inline constexpr uint8_t kResultNotSupported = 255;     // the device failed to open, or its controller is not supported

struct ResultCodeRow {
    uint8_t code;
    std::string_view name;  // the constant's name without "kResult"
    int text;               // kText..., 0 for a pass
};

// Every named code and its operator text. A code missing here shows kTextBadBlocks.
inline constexpr std::array kResultCodes = {
    ResultCodeRow{kResultPassed, "Passed", 0},
    ResultCodeRow{kResultControllerFault2, "ControllerFault2", kTextBadController},
    ResultCodeRow{kResultBadFlash, "BadFlash", kTextBadFlash},
    ResultCodeRow{kResultFlashFault4, "FlashFault4", kTextBadFlash},
    ResultCodeRow{kResultUserBreak, "UserBreak", kTextUserBreak},
    ResultCodeRow{kResultFlashFault6, "FlashFault6", kTextBadFlash},
    ResultCodeRow{kResultSizeNotMet, "SizeNotMet", kTextBadBlocks},
    ResultCodeRow{kResultRebootFailed, "RebootFailed", kTextDiskNotBack},
    ResultCodeRow{kResultControllerFault15, "ControllerFault15", kTextBadController},
    ResultCodeRow{kResultControllerFault16, "ControllerFault16", kTextBadController},
    ResultCodeRow{kResultControllerFault17, "ControllerFault17", kTextBadController},
    ResultCodeRow{kResultNotAvailable, "NotAvailable", kTextControllerNotSupported},
    ResultCodeRow{kResultNoHighSpeed, "NoHighSpeed", kTextNoHighSpeed},
    ResultCodeRow{kResultWriteFailed, "WriteFailed", kTextBadBlocks},
    ResultCodeRow{kResultCdromTooLarge, "CdromTooLarge", kTextCdromImage},
    ResultCodeRow{kResultSecureFailed, "SecureFailed", kTextReadWriteFail},
    ResultCodeRow{kResultCopyTestFailed, "CopyTestFailed", kTextReadWriteFail},
    ResultCodeRow{kResultNoCardInfo, "NoCardInfo", kTextBadBlocks},
    ResultCodeRow{kResultNoPartitioning, "NoPartitioning", kTextBadBlocks},
    ResultCodeRow{kResultIsoNotOpened, "IsoNotOpened", kTextBadBlocks},
    ResultCodeRow{kResultNoRoom, "NoRoom", kTextBadBlocks},
    ResultCodeRow{kResultNoImageBuffer, "NoImageBuffer", kTextBadBlocks},
    ResultCodeRow{kResultCopyAttributes, "CopyAttributes", kTextBadBlocks},
    ResultCodeRow{kResultCopyAddEntry, "CopyAddEntry", kTextBadBlocks},
    ResultCodeRow{kResultCopyRead, "CopyRead", kTextBadBlocks},
    ResultCodeRow{kResultUnitInquiryFailed, "UnitInquiryFailed", kTextBadBlocks},
    ResultCodeRow{kResultVerifyFailed, "VerifyFailed", kTextBadBlocks},
    ResultCodeRow{kResultUnitWriteFailed, "UnitWriteFailed", kTextBadBlocks},
    ResultCodeRow{kResultBootFailed, "BootFailed", kTextBadBlocks},
    ResultCodeRow{kResultNoGoodBlocks, "NoGoodBlocks", kTextBadBlocks},
    ResultCodeRow{kResultLostConnection, "LostConnection", kTextLostConnection},
    ResultCodeRow{kResultDiskInUse, "DiskInUse", kTextReadWriteFail},
    ResultCodeRow{kResultNoFirmwareBlocks, "NoFirmwareBlocks", kTextBadBlocks},
    ResultCodeRow{kResultControllerFault61, "ControllerFault61", kTextBadController},
    ResultCodeRow{kResultNoOldSetting, "NoOldSetting", kTextNoOldSetting},
    ResultCodeRow{kResultOldSettingFault90, "OldSettingFault90", kTextNoOldSetting},
    ResultCodeRow{kResultFlashNotFound, "FlashNotFound", kTextFlashNotSupported},
    ResultCodeRow{kResultNotSupported, "NotSupported", kTextControllerNotSupported},
};

// The row of a named code.
constexpr std::optional<ResultCodeRow> FindResultCode(uint8_t code)
{
    for (const ResultCodeRow& row : kResultCodes)
        if (row.code == code)
            return row;
    return std::nullopt;
}

// The operator text a failure with this code shows (1..kErrorTextCount).
constexpr int TextForResultCode(uint8_t code)
{
    const auto row = FindResultCode(code);
    return row && row->text != 0 ? row->text : kTextBadBlocks;
}

namespace result_codes_detail {
constexpr bool CodesAreUniqueAndTextsValid()
{
    for (std::size_t i = 0; i < kResultCodes.size(); ++i) {
        if (kResultCodes[i].text < 0 || kResultCodes[i].text > kErrorTextCount)
            return false;
        for (std::size_t j = i + 1; j < kResultCodes.size(); ++j)
            if (kResultCodes[i].code == kResultCodes[j].code || kResultCodes[i].name == kResultCodes[j].name)
                return false;
    }
    return true;
}
} // namespace result_codes_detail
static_assert(result_codes_detail::CodesAreUniqueAndTextsValid(), "one row per code and name");

} // namespace velmira
