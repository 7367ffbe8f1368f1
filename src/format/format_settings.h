#pragma once
// The production settings the low-level format reads, and the operator texts of its
// verdicts. The job fills one from the settings record before it builds the drive;
// read-only while the format runs.

#include <array>
#include <filesystem>
#include <string>

#include "config/setting_sector_image.h"
#include "format/card_settings.h"
#include "sorting/sorting_settings.h"

namespace velmira {

class OperatorTexts;

// Flash types (FlashTypeIndex), which are also the production modes.
inline constexpr int kFlashTypeDowngrade = 2;
inline constexpr int kFlashTypeDowngradeOther = 3;
inline constexpr int kFlashTypeCheckFlashId = 4;
inline constexpr int kFlashTypeLastMpSetting = 5;
inline constexpr int kFlashTypeDosFormatOnly = 6;
inline constexpr int kFlashTypeCheckNormalOrDowngrade = 7;

struct FormatSettings {
    int FlashTypeIndex = 0;
    int SortingMethodIndex = 0;  // 0 = scan only, else the sorting method
    int SortingPageMode = 0;
    int SortingECCIndex = 2;  // errors per page the firmware's ECC corrects (0..8)
    int SortingPatternNumber = 0;  // patterns minus one (0..7)
    int FlashTimingIndex = 0;
    int UseOldTable = 0;  // "Keep Flash Defect": reuse the sorting table found on the flash
    int AutoHPMode = 0;
    int EraseAllFirst = 0;
    int ReadWriteTest = 0;  // copy test size in percent; 0 = the short normal test
    int ReadWriteTest_AutoRepair = 0;
    int ReadWriteTest_AutoRepair_RetryCount = 0;
    int ReadWriteTest_AutoRepair_ReCheck = 0;
    // Disk size: 0 = as large as the flash allows, 1 = fixed (AutoDiskSize[0]),
    // 2 = the first bin of AutoDiskSize the flash reaches; sizes in MB, 0 = unused.
    int DiskSizeMode = 0;
    std::array<int, kAutoDiskSizeBins> AutoDiskSize{};
    int OptimizeIndex = 0;
    // Station option ACTL; -1 = the controller's default.
    int Actl = -1;
    // The settings record as the setting sector stores it.
    SettingSectorImage SettingImage{};
    // The station file MP.INI, whose first page is kept in the boot block; empty = none.
    std::filesystem::path StationFile;
    // The USB identity, serial numbers and firmware code file.
    CardSettings Card;
    // Verdict words of the flash check (MENU_FLASHTYPE keys Normal and Downgrade).
    std::string NormalText = "Normal Flash";
    std::string DowngradeText = "Downgrade or already used Flash";
};

// What the sorting reads of them.
SortingSettings SortingSettingsOf(const FormatSettings& settings);

// The format's settings from the record; texts absent = the built-in words.
FormatSettings MakeFormatSettings(const ProductionSettings& settings, const OperatorTexts* texts,
                                  const std::filesystem::path& stationFile = {});

} // namespace velmira
