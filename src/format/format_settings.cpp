/*
 * Copies the station's production settings into the records the format and the sorting work from.
 * MakeFormatSettings takes the full settings record once and adds the setting sector image, the
 * card settings and the verdict words. SortingSettingsOf later narrows that result to the fields
 * the sorting reads, so the sorting depends on the format's copy and not on the record itself.
 */
#include "format/format_settings.h"

#include "config/operator_texts.h"
#include "config/production_settings.h"

namespace velmira {

// Copies by value; a field of SortingSettings that is not assigned here keeps its own default, so
// a new sorting option has to be added both here and in MakeFormatSettings to reach the sorting.
SortingSettings SortingSettingsOf(const FormatSettings& f)
{
    SortingSettings s;
    s.FlashTypeIndex = f.FlashTypeIndex;
    s.SortingMethodIndex = f.SortingMethodIndex;
    s.SortingPatternNumber = f.SortingPatternNumber;
    s.SortingPageMode = f.SortingPageMode;
    s.SortingECCIndex = f.SortingECCIndex;
    s.FlashTimingIndex = f.FlashTimingIndex;
    s.UseOldTable = f.UseOldTable;
    s.AutoHPMode = f.AutoHPMode;
    return s;
}

FormatSettings MakeFormatSettings(const ProductionSettings& s, const OperatorTexts* texts,
                                  const std::filesystem::path& stationFile)
{
    FormatSettings f;
    f.FlashTypeIndex = s.FlashTypeIndex;
    f.SortingMethodIndex = s.SortingMethodIndex;
    f.SortingPageMode = s.SortingPageMode;
    f.SortingECCIndex = s.SortingECCIndex;
    f.SortingPatternNumber = s.SortingPatternNumber;
    f.FlashTimingIndex = s.FlashTimingIndex;
    f.UseOldTable = s.UseOldTable;
    f.AutoHPMode = s.AutoHPMode;
    f.EraseAllFirst = s.EraseAllFirst;
    f.ReadWriteTest = s.ReadWriteTest;
    f.ReadWriteTest_AutoRepair = s.ReadWriteTest_AutoRepair;
    f.ReadWriteTest_AutoRepair_RetryCount = s.ReadWriteTest_AutoRepair_RetryCount;
    f.ReadWriteTest_AutoRepair_ReCheck = s.ReadWriteTest_AutoRepair_ReCheck;
    f.DiskSizeMode = s.DiskSizeMode;
    f.AutoDiskSize = s.AutoDiskSize;
    f.OptimizeIndex = s.OptimizeIndex;
    f.Actl = s.ACTL;
    // Built from the whole record, not from the fields copied above, so the image does not follow
    // a later change to f.
    f.SettingImage = BuildSettingSectorImage(s);
    f.StationFile = stationFile;
    if (texts) {
        // The current text is passed as the fallback, so a missing key leaves the built-in wording
        // of the struct in place.
        f.NormalText = texts->Get("MENU_FLASHTYPE", "Normal", f.NormalText);
        f.DowngradeText = texts->Get("MENU_FLASHTYPE", "Downgrade", f.DowngradeText);
    }
    f.Card = MakeCardSettings(s);
    return f;
}

} // namespace velmira
