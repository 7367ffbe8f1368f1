// The configuration dialog's rules: what selecting a flash or a type sets, what the type,
// partition and read/write-test choices force, and which controls each choice enables.

#include <initializer_list>

#include "config/config_dialog_model.h"
#include "config/flash_catalogue.h"
#include "config/operator_prompt.h"
#include "config/settings_checks.h"
#include "config/station_paths.h"
#include "platform/log_format.h"

namespace velmira {

using C = ConfigControl;

namespace {

// "Check Flash ID", "DOS Format Only" and "Check Normal or Downgrade" touch neither the
// sorting nor the disk's identity: their controls are all disabled.
bool FormatsNoFlash(int type) { return type == 4 || type == 6 || type == 7; }

} // namespace

// The selected flash sets the chip-enable choice its catalogue line names; a count the
// list does not offer (0, 3, 8, ...) leaves it to "Auto CE".
void ConfigDialogModel::FlashSelected()
{
    const int n = Selection(C::FlashList);
    int ce = 0;
    if (n > 0)
        if (auto lines = LoadCatalogue(cx_.paths->FlashListPath))
            for (const CatalogueLine& line : *lines)
                if (line.number == n)
                    ce = line.ceCount;
    At(C::CeList).value = ce == 1 ? 1 : ce == 2 ? 2 : ce == 4 ? 3 : 0;
}

// The operator chose type t: the check boxes and defaults of that type, then its rules.
void ConfigDialogModel::TypeSelected()
{
    const int t = Type();
    SetChecked(C::KeepFlashDefect, t == 0 || t == 3);
    for (C id : {C::CheckFlashRegister, C::CopyBack, C::CacheProgram, C::TwoPlane})
        SetChecked(id, t <= 1);
    if (t != 2 && t != 3 && t != 5)
        SetChecked(C::ForceCe, false);
    // A type's own timing and optimisation are set when it is chosen; opening the dialog
    // shows the saved ones.
    if (t <= 1) {
        At(C::TimingList).value = 0;
        SetRadio(C::OptimizeSpeed, 0);
    } else if (t == 2 || t == 3) {
        At(C::TimingList).value = 2;  // 50ns
    }
    ApplyTypeRules();
}

// The type's rules, on opening, after "Load Setting" and after a type is chosen: the
// method the type needs, then the partition rules.
void ConfigDialogModel::ApplyTypeRules()
{
    const int t = Type();
    if (t <= 1)
        At(C::MethodList).value = 0;  // "0-Fast Scan only", the list is disabled
    else if ((t == 2 || t == 3) && Selection(C::MethodList) == 0)
        At(C::MethodList).value = 1;
    ApplyPartition1Rules();
    ApplyPartition2Rules();
    Rules();
}

void ConfigDialogModel::ApplyPartition1Rules()
{
    if (RadioIndex(C::Partition1Usb) == 1) {
        // A CD-ROM unit needs the disk's serial number.
        if (!FormatsNoFlash(Type()))
            SetChecked(C::EnableSn, true);
        if (RadioIndex(C::Partition2None) == 1) {
            cx_.prompt->ShowMessage(kSettingNotCorrectMessage, OperatorPrompt::Icon::Stop);
            SetRadio(C::Partition2None, 0);
        }
    } else {
        At(C::CdSizeEdit).text.clear();
    }
    ApplyPartition2Rules();
}

void ConfigDialogModel::ApplyPartition2Rules()
{
    if (RadioIndex(C::Partition1Usb) == 1 && RadioIndex(C::Partition2None) == 1) {
        cx_.prompt->ShowMessage(kSettingNotCorrectMessage, OperatorPrompt::Icon::Stop);
        SetRadio(C::Partition2None, 0);
    }
    if (RadioIndex(C::Partition2None) == 0) {
        At(C::Size1Edit).text.clear();
        At(C::Size2Edit).text.clear();
    }
}

void ConfigDialogModel::Rules()
{
    const int t = Type();
    FillPageModes();
    if (Selection(C::MethodList) == 13)  // "11-Brenmoor Method" chooses its own page mode
        At(C::PageModeList).value = 0;
    if (!FormatsNoFlash(t) && Checked(C::TwoPlane)) {
        SetChecked(C::AutoRepair, false);
        SetChecked(C::ReCheck, false);
    }
    At(C::RwTestValue).text = StrPrintf("%d%%", Selection(C::RwTestBar));
    ApplyEnabledStates();
}

void ConfigDialogModel::ApplyEnabledStates()
{
    const int t = Type();
    const bool flash = !FormatsNoFlash(t);
    const int method = Selection(C::MethodList);
    const int rw = Selection(C::RwTestBar);
    const bool twoPlane = Checked(C::TwoPlane);
    const bool sn = flash && Checked(C::EnableSn);
    const int snFormat = RadioIndex(C::SnDateCode);
    const int diskMode = RadioIndex(C::MaxDiskSize);
    const int p1 = RadioIndex(C::Partition1Usb);
    const int p2 = RadioIndex(C::Partition2None);
    auto enable = [&](std::initializer_list<C> ids, bool on) {
        for (C id : ids)
            At(id).enabled = on;
    };

    const bool sorting = t == 2 || t == 3;
    enable({C::MethodLabel, C::MethodList, C::PatternLabel, C::PatternList, C::PageModeLabel}, sorting);
    enable({C::PageModeList}, sorting && method != 13);
    enable({C::EccLabel, C::EccList}, sorting);
    enable({C::TimingLabel, C::TimingList}, t <= 3);
    enable({C::KeepFlashDefect, C::CheckFlashRegister, C::CopyBack, C::CacheProgram, C::TwoPlane}, t <= 3);
    enable({C::ForceCe}, t == 2 || t == 3 || t == 5);
    enable({C::SectorMode}, false);

    enable({C::UsbGroup, C::VidLabel, C::VidEdit, C::PidLabel, C::PidEdit, C::VendorLabel, C::VendorEdit,
            C::ProductLabel, C::ProductEdit, C::EnableSn},
           flash);
    enable({C::SnDateCode, C::SnRandom, C::SnFixed, C::SnIncrease}, sn);
    enable({C::FixedSnEdit}, sn && snFormat == 2);
    enable({C::SnPrefixLabel, C::SnPrefixEdit, C::StartNoLabel, C::StartNoEdit}, sn && snFormat == 3);

    enable({C::OptimizationGroup, C::OptimizeSpeed, C::OptimizeSize, C::LedGroup, C::LedNormalOff, C::LedNormalOn,
            C::DiskGroup, C::MaxDiskSize, C::FixedDiskSize, C::AutoDiskSize},
           flash);
    enable({C::ReservedLabel, C::ReservedEdit}, flash && diskMode == 0);
    enable({C::Bin1Label, C::Bin1Edit, C::Bin1Mb}, flash && diskMode >= 1);
    enable({C::Bin2Label, C::Bin2Edit, C::Bin2Mb, C::Bin3Label, C::Bin3Edit, C::Bin3Mb, C::Bin4Label, C::Bin4Edit,
            C::Bin4Mb, C::Bin5Label, C::Bin5Edit, C::Bin5Mb},
           flash && diskMode == 2);

    enable({C::RwTestGroup, C::RwTestBar}, flash);
    enable({C::RwTestValue}, flash && rw > 0);
    enable({C::AutoRepair}, flash && rw > 0 && !twoPlane);
    enable({C::RetryLabel, C::RetryEdit, C::ReCheck}, flash && rw > 0 && !twoPlane && Checked(C::AutoRepair));

    enable({C::IsoLabel, C::IsoEdit, C::IsoBrowse, C::CdSizeLabel, C::CdSizeEdit, C::CdSizeMb}, p1 == 1);
    enable({C::PostCopyPath1, C::PostCopyBrowse1}, Checked(C::PostCopy1));
    enable({C::ReadOnly1}, p1 == 0);

    enable({C::Partition2Usb}, p1 != 1);
    enable({C::Volume2Label, C::Volume2Edit, C::Size1Label, C::Size1Edit, C::Size1Mb, C::Size2Label, C::Size2Edit,
            C::Size2Mb, C::PostCopy2},
           p2 != 0);
    enable({C::PostCopyPath2, C::PostCopyBrowse2}, p2 != 0 && Checked(C::PostCopy2));
    enable({C::PasswordLabel, C::PasswordEdit}, p2 == 2);
    enable({C::ReadOnly2}, p2 == 1);

    enable({C::ChangePassword}, cx_.values->settings.EnableConfigPassword != 0);
}

} // namespace velmira
