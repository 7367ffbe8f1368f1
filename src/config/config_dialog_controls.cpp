/*
 * Holds the configuration dialog's controls as one constant table and answers questions about it.
 * Small constexpr helpers build the rows and leave what does not apply to a control at its
 * default. Callers walk the whole table, look up one row by identifier, or ask how many characters
 * an edit field takes, which joins the row's setting key with that setting's maximum. The table
 * never changes at run time, so it needs no set-up before use.
 */
#include "config/config_dialog_controls.h"

#include <stdexcept>

#include "config/settings_keys.h"

namespace velmira {

namespace {

using C = ConfigControl;
using K = ControlKind;

// Members not named here keep their defaults, with Ok as the radio group; Ok is a push button, so
// no real radio group is matched by accident.
constexpr ControlRow Row(C id, K kind, std::string_view section, std::string_view key, std::string_view text)
{
    return ControlRow{.id = id, .kind = kind, .section = section, .key = key, .text = text};
}
// The empty section makes the dialog use the text as it stands, without looking up a language key.
constexpr ControlRow Plain(C id, K kind, std::string_view text) { return Row(id, kind, {}, {}, text); }
// An edit row has no caption. Its settingKey leads FieldLimit to the setting's maximum, and a key
// that is not found leaves the field without a limit.
constexpr ControlRow Edit(C id, std::string_view settingKey, FieldChars chars = FieldChars::Any, bool secret = false)
{
    return ControlRow{.id = id, .kind = K::Edit, .settingKey = settingKey, .chars = chars, .secret = secret};
}
// A group is named by its first button, which passes its own identifier as both id and group.
constexpr ControlRow Radio(C id, C group, std::string_view section, std::string_view key, std::string_view text)
{
    ControlRow r = Row(id, K::Radio, section, key, text);
    r.radioGroup = group;
    return r;
}

constexpr FieldChars kDigits = FieldChars::Digits;

// The order of radio rows gives stored settings their meaning, because the model numbers a button
// by its place among the rows of its group. SnDateCode is 0, SnRandom 1, SnFixed 2 and SnIncrease
// 3, so an SNFormat of 2 checks SnFixed; swapping two rows would make existing records choose
// another button. Each identifier may appear only once, since a lookup stops at the first match
// and the model keeps one state per identifier.
constexpr ControlRow kRows[] = {
    Row(C::FlashGroup, K::Group, "SETTING", "FlashType", "Flash Parameters"),
    Plain(C::FlashList, K::List, ""),
    Plain(C::CeLabel, K::Label, "CE#"),
    Plain(C::CeList, K::List, ""),
    Row(C::SortingGroup, K::Group, "SETTING", "FlashSortingParameter", "Flash Sorting Parameters"),
    Row(C::TypeLabel, K::Label, "SETTING", "FlashScanMode", "Scan Type"),
    Plain(C::TypeList, K::List, ""),
    Row(C::MethodLabel, K::Label, "SETTING", "FlashScanLevel", "Scan Level"),
    Plain(C::MethodList, K::List, ""),
    Row(C::PatternLabel, K::Label, "SETTING", "PatternNumber", "Pattern Number"),
    Plain(C::PatternList, K::List, ""),
    Row(C::PageModeLabel, K::Label, "SETTING", "FlashPageMode", "Page Mode"),
    Plain(C::PageModeList, K::List, ""),
    Row(C::KeepFlashDefect, K::Check, "SETTING", "KeepFlashDefect", "Keep Flash Defect"),
    Row(C::CheckFlashRegister, K::Check, "SETTING", "CheckFlashRegister", "Check Flash Register"),
    Plain(C::EccLabel, K::Label, "ECC:"),
    Plain(C::EccList, K::List, ""),
    Row(C::TimingLabel, K::Label, "SETTING", "FlashTiming", "Access Timing"),
    Plain(C::TimingList, K::List, ""),
    Plain(C::CopyBack, K::Check, "Enable COPYBACK"),
    Plain(C::CacheProgram, K::Check, "Enable CACHE-PROGRAM"),
    Plain(C::TwoPlane, K::Check, "Enable 2-PLANE"),
    Plain(C::ForceCe, K::Check, "Enable Force CE"),
    Plain(C::SectorMode, K::Check, "Try SECTOR mode if all fail"),

    Row(C::UsbGroup, K::Group, "USB", "USBDiskInformation", "USB Disk Information"),
    Plain(C::VidLabel, K::Label, "VID"),
    Edit(C::VidEdit, "VID", FieldChars::Hex),
    Plain(C::PidLabel, K::Label, "PID"),
    Edit(C::PidEdit, "PID", FieldChars::Hex),
    Row(C::VendorLabel, K::Label, "USB", "USBVendorName", "Vendor Name"),
    Edit(C::VendorEdit, "VendorName"),
    Row(C::ProductLabel, K::Label, "USB", "USBProductName", "Product Name"),
    Edit(C::ProductEdit, "ProductName"),
    Row(C::EnableSn, K::Check, "USB", "EnableDiskSN", "Enable USB SN"),
    Radio(C::SnDateCode, C::SnDateCode, "USB", "USBSN0", "DateCode(yymmddHHMMxxx)"),
    Radio(C::SnRandom, C::SnDateCode, "USB", "USBSN1", "RANDOM Format"),
    Radio(C::SnFixed, C::SnDateCode, "USB", "USBSN2", "Fixed String format."),
    Radio(C::SnIncrease, C::SnDateCode, "USB", "USBSN3", "Increase SN Format"),
    Edit(C::FixedSnEdit, "FixedSN"),
    Row(C::SnPrefixLabel, K::Label, "USB", "USBSNPrefix", "Prefix"),
    Edit(C::SnPrefixEdit, "SNPrefix"),
    Row(C::StartNoLabel, K::Label, "USB", "USBSNStartNo", "Start No"),
    Edit(C::StartNoEdit, "CurrentSN", kDigits),

    Row(C::OptimizationGroup, K::Group, "OPTIMIZATION", "DiskOptimization", "Disk Optimization"),
    Radio(C::OptimizeSpeed, C::OptimizeSpeed, "OPTIMIZATION", "OptimizeforSpeed", "Optimize for Speed"),
    Radio(C::OptimizeSize, C::OptimizeSpeed, "OPTIMIZATION", "OptimizeforSize", "OptimizeforSize"),

    Row(C::DiskGroup, K::Group, "DISK", "DiskSetting", "Disk Setting"),
    Radio(C::MaxDiskSize, C::MaxDiskSize, "DISK", "MaxDiskSize", "Max Disk Size"),
    Radio(C::FixedDiskSize, C::MaxDiskSize, "DISK", "FixedDiskSize", "Fixed Disk Size"),
    Radio(C::AutoDiskSize, C::MaxDiskSize, "DISK", "AutoDiskSize", "Auto Disk Size"),
    Row(C::ReservedLabel, K::Label, "DISK", "ReservedBlock", "Reserved Block"),
    Edit(C::ReservedEdit, "ExtraReserveBlocks", kDigits),
    Plain(C::Bin1Label, K::Label, "BIN-1"),
    Plain(C::Bin2Label, K::Label, "BIN-2"),
    Plain(C::Bin3Label, K::Label, "BIN-3"),
    Plain(C::Bin4Label, K::Label, "BIN-4"),
    Plain(C::Bin5Label, K::Label, "BIN-5"),
    Edit(C::Bin1Edit, "AutoDiskSize-1", kDigits),
    Edit(C::Bin2Edit, "AutoDiskSize-2", kDigits),
    Edit(C::Bin3Edit, "AutoDiskSize-3", kDigits),
    Edit(C::Bin4Edit, "AutoDiskSize-4", kDigits),
    Edit(C::Bin5Edit, "AutoDiskSize-5", kDigits),
    Plain(C::Bin1Mb, K::Label, "MB"),
    Plain(C::Bin2Mb, K::Label, "MB"),
    Plain(C::Bin3Mb, K::Label, "MB"),
    Plain(C::Bin4Mb, K::Label, "MB"),
    Plain(C::Bin5Mb, K::Label, "MB"),

    Plain(C::LedGroup, K::Group, "LED"),
    Radio(C::LedNormalOff, C::LedNormalOff, "LED", "NormalOFF", "Normal OFF, Access flashing"),
    Radio(C::LedNormalOn, C::LedNormalOff, "LED", "NormalON", "Normal OFN, Access flashing"),

    Row(C::RwTestGroup, K::Group, "RW_TEST", "RW_Test", "Read/Write Test"),
    Plain(C::RwTestBar, K::Trackbar, ""),
    Plain(C::RwTestValue, K::Label, "0 %"),
    Row(C::AutoRepair, K::Check, "RW_TEST", "AutoRepair", "Auto Repair"),
    Plain(C::RetryLabel, K::Label, "Max repaire try:"),
    Edit(C::RetryEdit, "ReadWriteTest_AutoRepair_RetryCount", kDigits),
    Plain(C::ReCheck, K::Check, "Re-Check after Repair"),

    Row(C::Partition1Group, K::Group, "PARTITION", "Partition1", "Partition-1 Area"),
    Radio(C::Partition1Usb, C::Partition1Usb, "PARTITION", "Item10", "USB-Driver"),
    Radio(C::Partition1Cdrom, C::Partition1Usb, "PARTITION", "Item11", "CDROM"),
    Row(C::Volume1Label, K::Label, "DISK", "DOSVolume", "Volume"),
    Edit(C::Volume1Edit, "DOSVolume"),
    Row(C::Size1Label, K::Label, "PARTITION", "SizeMB", "Size(MB)"),
    Edit(C::Size1Edit, "Partition-1-Size", kDigits),
    Plain(C::Size1Mb, K::Label, "(MB)"),
    Row(C::IsoLabel, K::Label, "PARTITION", "ISOFileName", "ISO FileName"),
    Edit(C::IsoEdit, "CDROM_ISO"),
    Row(C::IsoBrowse, K::Button, "PARTITION", "ISOBrowse", "Browse"),
    Row(C::CdSizeLabel, K::Label, "PARTITION", "CDSize", "Force CD Size"),
    Edit(C::CdSizeEdit, "CDROM_ForceSize", kDigits),
    Plain(C::CdSizeMb, K::Label, "(MB)"),
    Row(C::PostCopy1, K::Check, "POSTCOPY", "PostCopy", "Enable PostCopy"),
    Edit(C::PostCopyPath1, "PostCopyPath"),
    Row(C::PostCopyBrowse1, K::Button, "CDROM", "ISOBrowse", "Browse"),
    Row(C::ReadOnly1, K::Check, "PARTITION", "ReadOnly", "Write-Protect"),

    Row(C::Partition2Group, K::Group, "PARTITION", "Partition2", "Partition-2 Area"),
    Radio(C::Partition2None, C::Partition2None, "PARTITION", "Item20", "(None)"),
    Radio(C::Partition2Usb, C::Partition2None, "PARTITION", "Item21", "USB-Driver"),
    Radio(C::Partition2Secure, C::Partition2None, "PARTITION", "Item22", "Secure-Driver"),
    Row(C::Volume2Label, K::Label, "DISK", "DOSVolume", "Volume"),
    Edit(C::Volume2Edit, "DOSVolume2"),
    Row(C::Size2Label, K::Label, "PARTITION", "SizeMB", "Size(MB)"),
    Edit(C::Size2Edit, "Partition-2-Size", kDigits),
    Plain(C::Size2Mb, K::Label, "(MB)"),
    Row(C::PasswordLabel, K::Label, "PARTITION", "Password", "Password"),
    Edit(C::PasswordEdit, "SecurePassword", FieldChars::Any, true),
    Row(C::PostCopy2, K::Check, "POSTCOPY", "PostCopy", "Enable PostCopy"),
    Edit(C::PostCopyPath2, "PostCopyPath2"),
    Row(C::PostCopyBrowse2, K::Button, "CDROM", "ISOBrowse", "Browse"),
    Row(C::ReadOnly2, K::Check, "PARTITION", "ReadOnly", "Write-Protect"),

    Row(C::Ok, K::Button, "BUTTON", "OK", "OK"),
    Row(C::Cancel, K::Button, "BUTTON", "CANCEL", "CANCEL"),
    Row(C::Save, K::Button, "BUTTON", "SAVEINI", "Save"),
    Row(C::Load, K::Button, "BUTTON", "LOADINI", "Load"),
    Row(C::ChangePassword, K::Button, "BUTTON", "CHANGEPASSWORD", "Change Password"),
};

// Divides until less than one base is left. For 65535 in base 16 the value goes 4095, 255, 15 and
// the count ends at 4. Zero and negative values give 1, and the base must be above 1 or the loop
// would not end.
std::size_t Digits(int value, int base)
{
    std::size_t n = 1;
    while (value >= base) {
        value /= base;
        ++n;
    }
    return n;
}

} // namespace

// The span refers to a constant static array, so callers may keep it for the whole run.
std::span<const ControlRow> ConfigControlRows() { return kRows; }

// Returns a reference into the table, not a copy. There is no null result to test for: an
// identifier without a row throws.
const ControlRow& ConfigControlRow(ConfigControl id)
{
    for (const ControlRow& row : kRows)
        if (row.id == id)
            return row;
    throw std::out_of_range("no configuration control " + std::to_string(static_cast<int>(id)));
}

// The limit bounds the length, not the value: a decimal maximum of 150 gives 3, and 999 still fits
// the field.
std::size_t FieldLimit(const ControlRow& row)
{
    if (row.kind != ControlKind::Edit)
        return 0;
    const SettingKey* key = FindSettingKey(row.settingKey);
    // The dialog model reads this 0 as no limit, not as a field that takes nothing.
    if (!key || !key->entry)
        return 0;
    // For text the maximum is already a length; for the other kinds it is a number whose digits
    // are counted.
    if (key->kind == SettingKind::Text)
        return static_cast<std::size_t>(key->entry->max);
    if (row.chars == FieldChars::Hex)
        return Digits(key->entry->max, 16);
    // The setting counts units of which 2048 make one MB, and LoadControls divides by the same
    // factor to show it. A maximum of 2048000 becomes 1000 and allows 4 digits, where the
    // undivided number would allow 7.
    const int largest = row.id == ConfigControl::CdSizeEdit ? key->entry->max / 2048 : key->entry->max;
    return Digits(largest, 10);
}

} // namespace velmira
