/*
 * Keeps the state of the configuration dialog's controls in a map with one entry per table row,
 * fills it from the station's record and applies the operator's input to it. The constructor
 * creates the entries and captions, and Open must follow to fill the lists and load the values.
 * After that, list choices, clicks and trackbar moves change a state and then run Rules, so that
 * dependent controls follow. Typing and focus changes touch only the text of edit fields.
 */
#include "config/config_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "config/flash_catalogue.h"
#include "config/operator_texts.h"
#include "config/setting_names.h"
#include "config/station_paths.h"
#include "platform/log_format.h"

namespace velmira {

using C = ConfigControl;

namespace {

// The cast matters because isdigit and isxdigit are undefined for negative values, which a plain
// char above 127 can have.
bool TakesChar(FieldChars chars, char c)
{
    const auto u = static_cast<unsigned char>(c);
    switch (chars) {
    case FieldChars::Any: return true;
    case FieldChars::Digits: return std::isdigit(u) != 0;
    case FieldChars::Hex: return std::isxdigit(u) != 0;
    }
    return true;
}

template <typename Names>
std::vector<std::string> Items(const Names& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

std::string Number(int value) { return std::to_string(value); }
std::string BlankForZero(int value) { return value == 0 ? std::string() : std::to_string(value); }

} // namespace

// The startNumber function may be empty, but the four pointers are required and must outlive the
// model.
ConfigDialogModel::ConfigDialogModel(ConfigDialogContext context) : cx_(std::move(context))
{
    if (!cx_.values || !cx_.paths || !cx_.texts || !cx_.prompt)
        throw std::invalid_argument("the configuration dialog needs the record, paths, texts and prompt");
    for (const ControlRow& row : ConfigControlRows()) {
        ControlState& c = controls_[row.id];
        if (row.kind != ControlKind::Edit && row.kind != ControlKind::List)
            c.text = Caption(row);
    }
}

std::string ConfigDialogModel::Caption(const ControlRow& row) const
{
    if (row.section.empty())
        return std::string(row.text);
    return cx_.texts->Get(row.section, row.key, row.text);
}

// An identifier without a table row throws out_of_range, as no entry was made for it.
const ControlState& ConfigDialogModel::State(ConfigControl id) const { return controls_.at(id); }

// The selected flash type; not to be confused with the overload that takes typed text.
int ConfigDialogModel::Type() const { return Selection(C::TypeList); }

// The inverse of SetRadio: counts the group's rows in table order up to the checked one, and gives
// -1 when none is checked.
int ConfigDialogModel::RadioIndex(ConfigControl first) const
{
    int index = 0;
    for (const ControlRow& row : ConfigControlRows()) {
        if (row.kind != ControlKind::Radio || row.radioGroup != first)
            continue;
        if (State(row.id).checked)
            return index;
        ++index;
    }
    return -1;
}

// Sets every button of the group, so at most one stays checked. An index outside the group clears
// them all.
void ConfigDialogModel::SetRadio(ConfigControl first, int index)
{
    int n = 0;
    for (const ControlRow& row : ConfigControlRows())
        if (row.kind == ControlKind::Radio && row.radioGroup == first)
            At(row.id).checked = n++ == index;
}

// Item 0 is the automatic choice, so the first catalogue line is item 1. Without a readable
// catalogue the list holds item 0 alone. The page modes are left out because they depend on the
// selected type and method.
void ConfigDialogModel::FillLists()
{
    // The flash list shows every catalogue line, so that item n is FlashIndex n as the
    // catalogue numbers it everywhere else.
    std::vector<std::string> flashes{cx_.texts->AutoSelectFlash()};
    if (auto lines = LoadCatalogue(cx_.paths->FlashListPath))
        for (const CatalogueLine& line : *lines)
            flashes.push_back(line.name);
    At(C::FlashList).items = std::move(flashes);
    At(C::CeList).items = Items(kFlashCENames);

    std::vector<std::string> types, methods;
    for (int i = 0; i < static_cast<int>(kFlashTypeNames.size()); ++i)
        types.push_back(cx_.texts->FlashTypeName(i));
    for (int i = 0; i < static_cast<int>(kSortingMethodNames.size()); ++i)
        methods.push_back(cx_.texts->SortingMethodName(i));
    At(C::TypeList).items = std::move(types);
    At(C::MethodList).items = std::move(methods);
    At(C::PatternList).items = Items(kPatternNames);
    At(C::EccList).items = Items(kEccNames);
    At(C::TimingList).items = Items(kFlashTimingNames);
}

// Downgrade flash with one of the faster methods (index 8 and below) has no quarter or
// eighth page modes; a page mode past the shorter list becomes "Half-Page(Auto)".
void ConfigDialogModel::FillPageModes()
{
    const bool shortList = Selection(C::MethodList) <= 8 && Type() == 2;
    const int count = shortList ? 7 : 9;
    std::vector<std::string> modes;
    for (int i = 0; i < count; ++i)
        modes.push_back(cx_.texts->PageModeName(i));
    ControlState& list = At(C::PageModeList);
    list.items = std::move(modes);
    // With the short list a selection of 8 becomes 6. Going back to the long list does not bring
    // the 8 back.
    list.value = std::min(list.value, count - 1);
}

void ConfigDialogModel::LoadControls()
{
    StationValues& v = *cx_.values;
    ProductionSettings& s = v.settings;
    auto select = [&](C id, int index) {
        ControlState& c = At(id);
        // An index the list does not have falls back to item 0, so a FlashIndex beyond the
        // catalogue selects the automatic choice.
        c.value = index >= 0 && index < static_cast<int>(c.items.size()) ? index : 0;
    };
    select(C::FlashList, s.FlashIndex);
    select(C::CeList, s.FlashCEIndex);
    select(C::TypeList, s.FlashTypeIndex);
    select(C::MethodList, s.SortingMethodIndex);
    select(C::PatternList, s.SortingPatternNumber);
    select(C::EccList, s.SortingECCIndex);
    select(C::TimingList, s.FlashTimingIndex);
    // The value is set before the items exist, because FillPageModes builds them from the type and
    // method selected above and then trims this value. Using select here would test it against an
    // empty or outdated list.
    At(C::PageModeList).value = std::clamp(s.SortingPageMode, 0, 8);
    FillPageModes();

    SetChecked(C::KeepFlashDefect, s.UseOldTable != 0);
    SetChecked(C::CheckFlashRegister, s.FlashRegisterCheck != 0);
    SetChecked(C::CopyBack, s.CopyBack != 0);
    SetChecked(C::CacheProgram, s.CacheProgram != 0);
    SetChecked(C::TwoPlane, s.TwoPlaneMode != 0);
    SetChecked(C::ForceCe, s.ForceCE != 0);
    SetChecked(C::SectorMode, false);

    At(C::VidEdit).text = StrPrintf("%04X", s.VID);
    At(C::PidEdit).text = StrPrintf("%04X", s.PID);
    At(C::VendorEdit).text = s.VendorName.str();
    At(C::ProductEdit).text = s.ProductName.str();
    SetChecked(C::EnableSn, s.EnableSN != 0);
    SetRadio(C::SnDateCode, s.SNFormat);
    At(C::FixedSnEdit).text = s.FixedSN.str();
    At(C::SnPrefixEdit).text = s.SNPrefix.str();
    // The counter never goes back while the station runs, so Start No shows the number the
    // next disk gets: the counter's, or the record's when that is larger.
    int64_t startNo = std::max(s.CurrentSN, 0);
    // The comparison is done in 64 bits, so a counter above the int range does not turn negative.
    // With 120 in the record and 135 in the counter, the field shows 135.
    if (cx_.startNumber)
        startNo = std::max<int64_t>(startNo, cx_.startNumber());
    At(C::StartNoEdit).text = std::to_string(startNo);

    SetRadio(C::OptimizeSpeed, s.OptimizeIndex != 0 ? 1 : 0);
    SetRadio(C::MaxDiskSize, s.DiskSizeMode);
    At(C::ReservedEdit).text = Number(s.ExtraReserveBlocks);
    const C bins[] = {C::Bin1Edit, C::Bin2Edit, C::Bin3Edit, C::Bin4Edit, C::Bin5Edit};
    for (std::size_t i = 0; i < 5; ++i)
        At(bins[i]).text = Number(s.AutoDiskSize[i]);
    SetRadio(C::LedNormalOff, s.LedFlag != 0 ? 1 : 0);

    At(C::RwTestBar).value = std::clamp(s.ReadWriteTest, 0, 100);
    At(C::RwTestValue).text = StrPrintf("%d%%", At(C::RwTestBar).value);
    SetChecked(C::AutoRepair, s.ReadWriteTest_AutoRepair != 0);
    At(C::RetryEdit).text = Number(s.ReadWriteTest_AutoRepair_RetryCount);
    SetChecked(C::ReCheck, s.ReadWriteTest_AutoRepair_ReCheck != 0);

    SetRadio(C::Partition1Usb, s.Partition1);
    At(C::Volume1Edit).text = s.DOSVolume.str();
    At(C::Size1Edit).text = BlankForZero(s.Partition1Size);
    At(C::IsoEdit).text = s.CDROM_ISO.str();
    // Less than one whole MB shows as blank rather than 0, and a remainder is dropped: 5000 shows
    // as 2.
    At(C::CdSizeEdit).text = s.CDROM_ForceSize < 2048 ? std::string() : Number(s.CDROM_ForceSize / 2048);
    SetChecked(C::PostCopy1, s.EnablePostCopy != 0);
    At(C::PostCopyPath1).text = s.PostCopyPath.str();
    SetChecked(C::ReadOnly1, s.Partition1_ReadOnly != 0);

    SetRadio(C::Partition2None, s.Partition2);
    At(C::Volume2Edit).text = s.DOSVolume2.str();
    At(C::Size2Edit).text = BlankForZero(s.Partition2Size);
    At(C::PasswordEdit).text = s.SecurePassword.str();
    SetChecked(C::PostCopy2, s.EnablePostCopy2 != 0);
    At(C::PostCopyPath2).text = s.PostCopyPath2.str();
    SetChecked(C::ReadOnly2, s.Partition2_ReadOnly != 0);

    // The dialog always ends the station's test modes.
    v.station.Options.SetU32(FeatureOptions::kTest, 0);
    // These assignments go straight into the record, without waiting for OK.
    v.station.Options.SetU32(FeatureOptions::kTestAllBlock, 0);
    s.TEST_DEVICE_NUMBER = 16;
}

// The lists come first because LoadControls checks each index against their items; on empty lists
// those selections would fall to 0.
void ConfigDialogModel::Open()
{
    FillLists();
    LoadControls();
    ApplyTypeRules();
}

// The text replaces the field's content and is not appended to it.
void ConfigDialogModel::Type(ConfigControl edit, std::string_view text)
{
    const ControlRow& row = ConfigControlRow(edit);
    if (row.kind != ControlKind::Edit || !Enabled(edit))
        return;
    std::string kept;
    // Dropped characters do not use up the limit: a hex field limited to 4 turns 0x1234 into 0123.
    const std::size_t limit = FieldLimit(row);
    for (char c : text)
        if (TakesChar(row.chars, c) && (limit == 0 || kept.size() < limit))
            kept.push_back(c);
    At(edit).text = std::move(kept);
}

void ConfigDialogModel::Select(ConfigControl list, int index)
{
    ControlState& c = At(list);
    if (ConfigControlRow(list).kind != ControlKind::List || !c.enabled || index < 0 ||
        index >= static_cast<int>(c.items.size()))
        return;
    c.value = index;
    // The new selection is already stored when the handlers run, and Rules comes last so that it
    // sees their changes too.
    switch (list) {
    case C::FlashList: FlashSelected(); break;
    case C::TypeList: TypeSelected(); break;
    default: break;
    }
    Rules();
}

void ConfigDialogModel::Click(ConfigControl id)
{
    const ControlRow& row = ConfigControlRow(id);
    if (!Enabled(id))
        return;
    // Buttons end in the return below without running Rules, as their work is done by separate
    // methods such as PressOk.
    if (row.kind == ControlKind::Check)
        At(id).checked = !Checked(id);
    else if (row.kind == ControlKind::Radio)
        SetRadio(row.radioGroup, [&] {
            // Finds the clicked button's place in its group, the index SetRadio expects: SnFixed
            // gives 2.
            int n = 0;
            for (const ControlRow& r : ConfigControlRows())
                if (r.kind == ControlKind::Radio && r.radioGroup == row.radioGroup) {
                    if (r.id == id)
                        return n;
                    ++n;
                }
            return 0;
        }());
    else
        return;
    // The partition rules run after the new mark is set and before Rules, even when the clicked
    // button was already chosen.
    if (id == C::Partition1Usb || id == C::Partition1Cdrom)
        ApplyPartition1Rules();
    if (id == C::Partition2None || id == C::Partition2Usb || id == C::Partition2Secure)
        ApplyPartition2Rules();
    Rules();
}

void ConfigDialogModel::MoveTrackbar(int value)
{
    if (!Enabled(C::RwTestBar))
        return;
    At(C::RwTestBar).value = std::clamp(value, 0, 100);
    Rules();
}

// Entering a field is enough to clear the other size, even if nothing is typed afterwards.
void ConfigDialogModel::Focus(ConfigControl edit)
{
    // At most one of the two sizes is given; the production derives the other.
    if (edit == C::Size1Edit && Enabled(C::Size1Edit))
        At(C::Size2Edit).text.clear();
    else if (edit == C::Size2Edit && Enabled(C::Size2Edit))
        At(C::Size1Edit).text.clear();
}

} // namespace velmira
