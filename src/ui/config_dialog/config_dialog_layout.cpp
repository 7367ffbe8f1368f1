// Where the configuration dialog's controls sit: three columns of group boxes, a grid in
// each group, and the buttons along the bottom.

#include "ui/config_dialog/config_dialog.h"

namespace velmira::ui {

using C = ConfigControl;

// An entry gives a group box and its dialog column, 0 to 2. There is no row field, so the order of
// the entries is the only vertical order the table carries: in column 0, FlashGroup comes before
// SortingGroup and LedGroup. A group used in ConfigControlPlaces needs an entry here too, or its
// controls would belong to a box without a column.
const std::vector<GroupPlace>& ConfigGroupPlaces()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<GroupPlace> groups = {
        {C::FlashGroup, 0},   {C::SortingGroup, 0},      {C::LedGroup, 0},        {C::UsbGroup, 1},
        {C::DiskGroup, 1},    {C::OptimizationGroup, 1}, {C::RwTestGroup, 2},     {C::Partition1Group, 2},
        {C::Partition2Group, 2},
    };
    return groups;
}

// An entry reads as control, group, row, column, row span, column span, with rows and columns
// counted from 0 inside the group's own grid. The same cell numbers can therefore appear in
// different groups, but within one group two entries must not cover the same cell. Entries that
// stop after the column get both spans as 1 from the defaults in ControlPlace; a wider control has
// to write the row span too, since the column span comes last.
const std::vector<ControlPlace>& ConfigControlPlaces()
{
    // The spans keep the lines of a group aligned. In UsbGroup, VidLabel, VidEdit, PidLabel and
    // PidEdit take one column each, while VendorEdit at column 1 with span 3 covers columns 1 to 3
    // and so ends level with PidEdit. In DiskGroup the Bin1 to Bin5 controls use the row of their
    // number, columns 1 to 3, which leaves column 0 of rows 1 and 2 for FixedDiskSize and
    // AutoDiskSize. Before moving an entry, check the cells its span reaches.
    static const std::vector<ControlPlace> places = {
        {C::FlashList, C::FlashGroup, 0, 0, 1, 2},
        {C::CeLabel, C::FlashGroup, 1, 0},
        {C::CeList, C::FlashGroup, 1, 1},

        {C::TypeLabel, C::SortingGroup, 0, 0},
        {C::TypeList, C::SortingGroup, 0, 1},
        {C::MethodLabel, C::SortingGroup, 1, 0},
        {C::MethodList, C::SortingGroup, 1, 1},
        {C::PatternLabel, C::SortingGroup, 2, 0},
        {C::PatternList, C::SortingGroup, 2, 1},
        {C::PageModeLabel, C::SortingGroup, 3, 0},
        {C::PageModeList, C::SortingGroup, 3, 1},
        {C::EccLabel, C::SortingGroup, 4, 0},
        {C::EccList, C::SortingGroup, 4, 1},
        {C::TimingLabel, C::SortingGroup, 5, 0},
        {C::TimingList, C::SortingGroup, 5, 1},
        {C::KeepFlashDefect, C::SortingGroup, 6, 0},
        {C::CheckFlashRegister, C::SortingGroup, 6, 1},
        {C::CopyBack, C::SortingGroup, 7, 0},
        {C::CacheProgram, C::SortingGroup, 7, 1},
        {C::TwoPlane, C::SortingGroup, 8, 0},
        {C::ForceCe, C::SortingGroup, 8, 1},
        {C::SectorMode, C::SortingGroup, 9, 0, 1, 2},

        {C::LedNormalOff, C::LedGroup, 0, 0},
        {C::LedNormalOn, C::LedGroup, 1, 0},

        {C::VidLabel, C::UsbGroup, 0, 0},
        {C::VidEdit, C::UsbGroup, 0, 1},
        {C::PidLabel, C::UsbGroup, 0, 2},
        {C::PidEdit, C::UsbGroup, 0, 3},
        {C::VendorLabel, C::UsbGroup, 1, 0},
        {C::VendorEdit, C::UsbGroup, 1, 1, 1, 3},
        {C::ProductLabel, C::UsbGroup, 2, 0},
        {C::ProductEdit, C::UsbGroup, 2, 1, 1, 3},
        {C::EnableSn, C::UsbGroup, 3, 0, 1, 4},
        {C::SnDateCode, C::UsbGroup, 4, 0, 1, 4},
        {C::SnRandom, C::UsbGroup, 5, 0, 1, 4},
        {C::SnFixed, C::UsbGroup, 6, 0, 1, 2},
        {C::FixedSnEdit, C::UsbGroup, 6, 2, 1, 2},
        {C::SnIncrease, C::UsbGroup, 7, 0, 1, 4},
        {C::SnPrefixLabel, C::UsbGroup, 8, 0},
        {C::SnPrefixEdit, C::UsbGroup, 8, 1},
        {C::StartNoLabel, C::UsbGroup, 8, 2},
        {C::StartNoEdit, C::UsbGroup, 8, 3},

        {C::MaxDiskSize, C::DiskGroup, 0, 0},
        {C::ReservedLabel, C::DiskGroup, 0, 1},
        {C::ReservedEdit, C::DiskGroup, 0, 2, 1, 2},
        {C::FixedDiskSize, C::DiskGroup, 1, 0},
        {C::AutoDiskSize, C::DiskGroup, 2, 0},
        {C::Bin1Label, C::DiskGroup, 1, 1},
        {C::Bin1Edit, C::DiskGroup, 1, 2},
        {C::Bin1Mb, C::DiskGroup, 1, 3},
        {C::Bin2Label, C::DiskGroup, 2, 1},
        {C::Bin2Edit, C::DiskGroup, 2, 2},
        {C::Bin2Mb, C::DiskGroup, 2, 3},
        {C::Bin3Label, C::DiskGroup, 3, 1},
        {C::Bin3Edit, C::DiskGroup, 3, 2},
        {C::Bin3Mb, C::DiskGroup, 3, 3},
        {C::Bin4Label, C::DiskGroup, 4, 1},
        {C::Bin4Edit, C::DiskGroup, 4, 2},
        {C::Bin4Mb, C::DiskGroup, 4, 3},
        {C::Bin5Label, C::DiskGroup, 5, 1},
        {C::Bin5Edit, C::DiskGroup, 5, 2},
        {C::Bin5Mb, C::DiskGroup, 5, 3},

        {C::OptimizeSpeed, C::OptimizationGroup, 0, 0},
        {C::OptimizeSize, C::OptimizationGroup, 0, 1},

        {C::RwTestBar, C::RwTestGroup, 0, 0, 1, 3},
        {C::RwTestValue, C::RwTestGroup, 0, 3},
        {C::AutoRepair, C::RwTestGroup, 1, 0},
        {C::RetryLabel, C::RwTestGroup, 1, 1},
        {C::RetryEdit, C::RwTestGroup, 1, 2},
        {C::ReCheck, C::RwTestGroup, 2, 0, 1, 3},

        {C::Partition1Usb, C::Partition1Group, 0, 0},
        {C::Partition1Cdrom, C::Partition1Group, 0, 1},
        {C::Volume1Label, C::Partition1Group, 1, 0},
        {C::Volume1Edit, C::Partition1Group, 1, 1, 1, 2},
        {C::Size1Label, C::Partition1Group, 2, 0},
        {C::Size1Edit, C::Partition1Group, 2, 1},
        {C::Size1Mb, C::Partition1Group, 2, 2},
        {C::IsoLabel, C::Partition1Group, 3, 0},
        {C::IsoEdit, C::Partition1Group, 3, 1},
        {C::IsoBrowse, C::Partition1Group, 3, 2},
        {C::CdSizeLabel, C::Partition1Group, 4, 0},
        {C::CdSizeEdit, C::Partition1Group, 4, 1},
        {C::CdSizeMb, C::Partition1Group, 4, 2},
        {C::PostCopy1, C::Partition1Group, 5, 0, 1, 3},
        {C::PostCopyPath1, C::Partition1Group, 6, 0, 1, 2},
        {C::PostCopyBrowse1, C::Partition1Group, 6, 2},
        {C::ReadOnly1, C::Partition1Group, 7, 0, 1, 3},

        {C::Partition2None, C::Partition2Group, 0, 0},
        {C::Partition2Usb, C::Partition2Group, 0, 1},
        {C::Partition2Secure, C::Partition2Group, 0, 2},
        {C::Volume2Label, C::Partition2Group, 1, 0},
        {C::Volume2Edit, C::Partition2Group, 1, 1, 1, 2},
        {C::Size2Label, C::Partition2Group, 2, 0},
        {C::Size2Edit, C::Partition2Group, 2, 1},
        {C::Size2Mb, C::Partition2Group, 2, 2},
        {C::PasswordLabel, C::Partition2Group, 3, 0},
        {C::PasswordEdit, C::Partition2Group, 3, 1, 1, 2},
        {C::PostCopy2, C::Partition2Group, 4, 0, 1, 3},
        {C::PostCopyPath2, C::Partition2Group, 5, 0, 1, 2},
        {C::PostCopyBrowse2, C::Partition2Group, 5, 2},
        {C::ReadOnly2, C::Partition2Group, 6, 0, 1, 3},
    };
    return places;
}

// These five buttons belong to no group box and so have no entry in ConfigControlPlaces; the
// browse buttons, which sit beside their path fields, are placed there instead. The position in
// the list is the whole placement.
const std::vector<ConfigControl>& ConfigButtonRow()
{
    static const std::vector<ConfigControl> buttons = {C::ChangePassword, C::Load, C::Save, C::Ok, C::Cancel};
    return buttons;
}

} // namespace velmira::ui
