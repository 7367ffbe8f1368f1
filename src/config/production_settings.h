#pragma once
// The production settings record: every production parameter of the station. The
// station file reader fills its station fields from the station sections of MP.INI,
// then LoadProductionSettings overwrites the fields of section "CurrentSetting".
//
// The record has three parts:
// - the selection region, never stored on the flash;
// - the image region, which begins with RecordSize and whose fields go, at the offsets
//   given in setting_sector_image.h, into the setting sector of every produced disk;
// - working values after the image.
// Field names are the keys of section "CurrentSetting" (or of the station sections)
// where the key is a valid name; otherwise the comment names the key.
// A value-initialised record is all zero, the state the station reader starts from.

#include <array>
#include <cstdint>

#include "platform/fixed_string.h"

namespace velmira {

inline constexpr uint16_t kSettingsRecordSize = 1972;
inline constexpr int kAutoDiskSizeBins = 20;

struct PasswordEntry {
    FixedString<21> Password;  // never copied into the setting-sector image
    FixedString<33> Hint;
};

struct ProductionSettings {
    // ---- Selection region -------------------------------------------------------
    int FlashIndex = 0;            // 0 = auto select; n = n-th catalogue flash
    int FlashCEIndex = 0;          // 0 auto, 1 "1-CE", 2 "2-CE", 3 "4-CE"
    int FlashTypeIndex = 0;        // flash type = production mode, 0..7
    int SortingMethodIndex = 0;    // 0..13
    int SortingPatternNumber = 0;  // patterns minus one, 0..7
    int SortingPageMode = 0;       // 0..8
    int SortingECCIndex = 0;       // 0..8 bit ECC
    FixedString<21> FixedSN;
    FixedString<21> SNPrefix;
    int FlashTimingIndex = 0;  // 0 auto, 1 33ns, 2 50ns, 3 66ns, 4 100ns
    int CopyBack = 0;
    int CacheProgram = 0;
    int TwoPlaneMode = 0;  // key "2PlaneMode"
    int OptimizeIndex = 0;
    int DiskSizeMode = 0;  // 0 max, 1 fixed, 2 auto
    int UseOldTable = 0;   // "Keep Flash Defect"
    int ForceCE = 0;
    int EnableConfigPassword = 0;
    FixedString<20> ConfigPassword;
    int DisplayBinCode = 0;

    // ---- Image region (see setting_sector_image.h for the offsets) ---------------
    uint16_t RecordSize = 0;  // kSettingsRecordSize once the station reader ran
    uint16_t VID = 0;
    uint16_t PID = 0;
    uint16_t OperatorFlags = 0;  // one bit for the station's operator nickname
    int BOUNDARY_CHECK = 0;
    int BOUNDARY_CHECK_LOW = 0;
    int BOUNDARY_CLIP = 0;
    int CONFIGURE_ONLY = 0;
    FixedString<5> COMPUTER_NAME;     // exactly 4 characters once read
    FixedString<5> PRODUCTION_PLACE;  // exactly 4 characters once read
    int FAT32 = 0;
    uint8_t FW_VERSION = 0;
    FixedString<9> VendorName;
    FixedString<17> ProductName;
    int EnableSN = 0;  // also station key STRING_DESC_ENABLE
    uint8_t TEST_DEVICE_NUMBER = 0;
    uint8_t FlashOptionCode = 0;  // from FLASH_OP
    int DisplayTestingTime = 0;
    int ImageConstantOne = 0;  // the constant 1 the station reader stores
    FixedString<20> Location;
    int Support_All_Q9_Model = 0;
    int Support_UDRW2 = 0;
    int Check_ROM = 0;
    FixedString<11> Version;  // exactly 10 characters once read; 10 bytes in the image
    int DelayBeforeFlashFormat = 0;
    int CdromEnabled = 0;
    FixedString<201> CDROM_ISO;
    int CDROM_ForceSize = 0;  // CD-ROM unit size in 512-byte sectors, 0 = size of the image
    int SecureEnabled = 0;    // also station key SecureEnable
    FixedString<21> SecurePassword;
    FixedString<33> SecurePasswordHint;
    int Partition2Size = 0;  // key "Partition-2-Size", MB
    FixedString<121> PostCopyPath2;
    FixedString<121> PostCopyPath;
    int EnablePostCopy = 0;
    int EnablePostCopy2 = 0;
    int PublicAESEnable = 0;
    int PublicAESKey = 0;  // a key length in bits
    int PublicSoftwareWP = 0;
    int SecureAESEnable = 0;
    int SecureAESKey = 0;  // a key length in bits
    int SecureSoftwareWP = 0;
    std::array<PasswordEntry, 4> PasswordTable{};  // 0 = secure password, 1..3 = User1..User3
    uint8_t HID_Enable = 0;
    int SNFormat = 0;
    int SNLength = 0;
    int CurrentSN = 0;
    int SN_INC = 0;
    int CHS_Mode = 0;
    int ACTL = 0;
    FixedString<201> FirmwareCodeFile;  // section ISP, key CODE; 200 bytes in the image
    FixedString<20> DOSVolume;
    FixedString<20> DOSVolume2;
    int Partition1Size = 0;  // key "Partition-1-Size", MB
    int SetMaxRetryCount = 0;
    int Uart_BaudRate = 0;
    int TwoDisks = 0;  // also station key Enable2Disks
    int Partition1 = 0;  // key "Partition-1": 0 removable disk, 1 CD-ROM unit in front
    int Partition2 = 0;  // key "Partition-2": 0 none, 1 second disk, 2 secure area
    int Partition1_ReadOnly = 0;  // key "Partition-1_ReadOnly"
    int Partition2_ReadOnly = 0;  // key "Partition-2_ReadOnly"
    int EraseAllFirst = 0;
    std::array<int, kAutoDiskSizeBins> AutoDiskSize{};  // keys "AutoDiskSize-1".."AutoDiskSize-20", MB
    int ReadWriteTest = 0;  // copy test size in percent

    // ---- After the image ----------------------------------------------------------
    int ReadWriteTest_AutoRepair = 0;
    int ReadWriteTest_AutoRepair_RetryCount = 0;
    int ReadWriteTest_AutoRepair_ReCheck = 0;
    uint8_t LedFlag = 0;   // key "LED" (non-zero = normally on)
    uint8_t LedBlink = 0;  // 100 with LedFlag, else 0; the value saved under "LED"
    int CleanDataOnRemoveDevice = 0;
    int DoubleCheckISP = 0;
    int AutoHPMode = 0;
    int ExtraReserveBlocks = 0;  // "Reserved Block"
    int FlashRegisterCheck = 0;  // "Check Flash Register"
};

// Beside the record: the selected catalogue flash's name and the chip IDs it accepts.
struct FlashSelection {
    FixedString<50> Flash;
    FixedString<50> FlashID;
};

} // namespace velmira
