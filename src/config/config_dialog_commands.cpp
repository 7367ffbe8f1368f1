// The configuration dialog's buttons: OK and "Save Setting" (the controls' values taken
// into the record and written), "Load Setting" and "Change Password".

#include <algorithm>
#include <charconv>
#include <climits>

#include "config/config_dialog_model.h"
#include "config/operator_prompt.h"
#include "config/operator_texts.h"
#include "config/settings_checks.h"
#include "config/settings_file.h"
#include "config/station_paths.h"
#include "platform/ini_profile.h"

namespace velmira {

using C = ConfigControl;

namespace {

// A field's number; an empty or non-numeric field gives 0.
int64_t FieldNumber(std::string_view text, int base = 10)
{
    // The whole text has to be a number: "12a", " 12" and "+12" all give 0, as does a value beyond
    // 64 bits. With base 16 a "0x" prefix is not accepted either, so "0x1F" gives 0.
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size() ? value : 0;
}

// Values outside int stop at its limits instead of wrapping: 3000000000 becomes 2147483647.
int FieldInt(std::string_view text) { return static_cast<int>(std::clamp<int64_t>(FieldNumber(text), INT_MIN, INT_MAX)); }

} // namespace

// Starts from a copy of the current record, so settings without a control here keep their values.
// The record itself stays untouched, which lets Save drop the result when it is refused.
StationValues ConfigDialogModel::TakeValues() const
{
    StationValues v = *cx_.values;
    ProductionSettings& s = v.settings;
    // A negative index, meaning nothing is selected, is stored as 0, the first entry.
    auto selection = [&](C id) { return std::max(Selection(id), 0); };
    auto flag = [&](C id) { return Checked(id) ? 1 : 0; };

    s.FlashIndex = selection(C::FlashList);
    s.FlashCEIndex = selection(C::CeList);
    s.FlashTypeIndex = selection(C::TypeList);
    s.SortingMethodIndex = selection(C::MethodList);
    s.SortingPatternNumber = selection(C::PatternList);
    s.SortingPageMode = selection(C::PageModeList);
    s.SortingECCIndex = selection(C::EccList);
    s.FlashTimingIndex = selection(C::TimingList);
    s.UseOldTable = flag(C::KeepFlashDefect);
    s.FlashRegisterCheck = flag(C::CheckFlashRegister);
    s.CopyBack = flag(C::CopyBack);
    s.CacheProgram = flag(C::CacheProgram);
    s.TwoPlaneMode = flag(C::TwoPlane);
    s.ForceCE = flag(C::ForceCe);

    // Both IDs are read as hexadecimal, so "1234" is stored as 4660.
    s.VID = static_cast<uint16_t>(FieldNumber(Text(C::VidEdit), 16));
    s.PID = static_cast<uint16_t>(FieldNumber(Text(C::PidEdit), 16));
    s.VendorName = Text(C::VendorEdit);
    s.ProductName = Text(C::ProductEdit);
    s.EnableSN = flag(C::EnableSn);
    s.SNFormat = std::max(RadioIndex(C::SnDateCode), 0);
    s.FixedSN = Text(C::FixedSnEdit);
    s.SNPrefix = Text(C::SnPrefixEdit);
    s.CurrentSN = FieldInt(Text(C::StartNoEdit));

    s.OptimizeIndex = RadioIndex(C::OptimizeSpeed) == 1 ? 1 : 0;
    s.DiskSizeMode = std::max(RadioIndex(C::MaxDiskSize), 0);
    s.ExtraReserveBlocks = FieldInt(Text(C::ReservedEdit));
    const C bins[] = {C::Bin1Edit, C::Bin2Edit, C::Bin3Edit, C::Bin4Edit, C::Bin5Edit};
    for (std::size_t i = 0; i < 5; ++i)
        s.AutoDiskSize[i] = FieldInt(Text(bins[i]));
    SetLed(s, RadioIndex(C::LedNormalOff) == 1 ? 1 : 0);

    s.ReadWriteTest = Selection(C::RwTestBar);
    s.ReadWriteTest_AutoRepair = flag(C::AutoRepair);
    s.ReadWriteTest_AutoRepair_RetryCount = FieldInt(Text(C::RetryEdit));
    s.ReadWriteTest_AutoRepair_ReCheck = flag(C::ReCheck);

    s.Partition1 = std::max(RadioIndex(C::Partition1Usb), 0);
    s.DOSVolume = Text(C::Volume1Edit);
    s.Partition1Size = FieldInt(Text(C::Size1Edit));
    s.CDROM_ISO = Text(C::IsoEdit);
    // The field counts units of 2048 bytes and the record holds bytes: 350 becomes 716800. The
    // product is formed in 64 bits and then limited, so 1048576, which gives 2147483648, is stored
    // as INT_MAX, and a negative entry as 0.
    s.CDROM_ForceSize = static_cast<int>(std::clamp<int64_t>(FieldNumber(Text(C::CdSizeEdit)) * 2048, 0, INT_MAX));
    s.EnablePostCopy = flag(C::PostCopy1);
    s.PostCopyPath = Text(C::PostCopyPath1);
    s.Partition1_ReadOnly = flag(C::ReadOnly1);

    s.Partition2 = std::max(RadioIndex(C::Partition2None), 0);
    s.DOSVolume2 = Text(C::Volume2Edit);
    s.Partition2Size = FieldInt(Text(C::Size2Edit));
    s.SecurePassword = Text(C::PasswordEdit);
    s.EnablePostCopy2 = flag(C::PostCopy2);
    s.PostCopyPath2 = Text(C::PostCopyPath2);
    s.Partition2_ReadOnly = flag(C::ReadOnly2);
    return v;
}

// Checks, writes, and only then replaces the record in memory. On a refused check, a declined save
// or a failure, the record and recordChanged_ stay as they were and the controls keep what the
// operator typed.
bool ConfigDialogModel::Save(const std::filesystem::path& target)
{
    StationValues candidate = TakeValues();
    if (std::optional<std::string> refused = CheckSettingsRecord(candidate.settings)) {
        cx_.prompt->ShowMessage(*refused, OperatorPrompt::Icon::Warning);
        return false;
    }
    std::string error;
    switch (SaveProductionSettings(target, *cx_.paths, candidate, *cx_.texts, *cx_.prompt, &error)) {
    // The written values become the current ones only here, so memory does not run ahead of the
    // file.
    case SaveResult::Saved:
        *cx_.values = candidate;
        recordChanged_ = true;
        return true;
    // Returns without a message, unlike a failure, which leaves the switch to show the error text.
    case SaveResult::Declined: return false;
    case SaveResult::Failed: break;
    }
    cx_.prompt->ShowMessage("The settings were not saved: " + error, OperatorPrompt::Icon::Error);
    return false;
}

bool ConfigDialogModel::PressOk() { return Save(cx_.paths->StationFile); }

bool ConfigDialogModel::SaveSetting(const std::filesystem::path& chosen) { return Save(ExportFileName(chosen)); }

// Replaces the record in memory from the chosen file. Nothing is written to the station's own file
// here; that takes a later PressOk.
void ConfigDialogModel::LoadSetting(const std::filesystem::path& chosen)
{
    // A file that cannot be read changes nothing (it would otherwise load every default).
    std::string error;
    std::optional<IniDocument> file = IniDocument::Load(chosen, &error);
    if (!file) {
        cx_.prompt->ShowMessage("The settings were not loaded: " + error, OperatorPrompt::Icon::Error);
        return;
    }
    LoadProductionSettings(*file, *cx_.values, *cx_.prompt);
    recordChanged_ = true;
    // The controls still show the old record at this point. They have to be refilled before the
    // type rules run, and before a save, since TakeValues reads the controls and would put the old
    // values back.
    LoadControls();
    ApplyTypeRules();
}

// The three checks run in order and the first that fails shows its message and leaves the password
// unchanged. Two empty entries pass the confirmation test, which is why emptiness has its own
// check.
bool ConfigDialogModel::ChangePassword(std::string_view oldPassword, std::string_view newPassword,
                                       std::string_view confirmation)
{
    ProductionSettings& s = cx_.values->settings;
    if (oldPassword != s.ConfigPassword.view()) {
        cx_.prompt->ShowMessage(kWrongOldPasswordMessage, OperatorPrompt::Icon::Stop);
        return false;
    }
    if (newPassword != confirmation) {
        cx_.prompt->ShowMessage(kWrongConfirmationMessage, OperatorPrompt::Icon::Stop);
        return false;
    }
    // An empty password would lock the configuration for good (see config_lock.h).
    if (newPassword.empty()) {
        cx_.prompt->ShowMessage(kEmptyNewPasswordMessage, OperatorPrompt::Icon::Stop);
        return false;
    }
    // Changes the record in memory only. TakeValues copies that record, so the new password goes
    // along with the next save.
    s.ConfigPassword = newPassword;
    recordChanged_ = true;
    return true;
}

} // namespace velmira
