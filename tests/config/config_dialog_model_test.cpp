/*
 * Exercises the configuration dialog's model without a window: a DialogStation writes a small
 * MP.INI and catalogue, Model() opens the dialog on that record, and the tests click, select and
 * type as an operator would. One group checks which controls each choice enables, clears or
 * presets. The other checks the way back, where OK and SaveSetting validate the input, take it
 * into the shared record and write it to a file, and LoadSetting replaces the record. Input to a
 * disabled field is dropped, so a test must first make the choice that enables a field and then
 * type into it.
 */
#include "config/config_dialog_model.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "config/config_lock.h"
#include "config/settings_checks.h"
#include "config_dialog_fixture.h"
#include "platform/ini_profile.h"

namespace velmira {
namespace {

using C = ConfigControl;
using test::DialogStation;

// Returns the states in the order of ids, so that a failed comparison prints the whole pattern at
// once.
std::vector<bool> EnabledOf(const ConfigDialogModel& m, std::initializer_list<C> ids)
{
    std::vector<bool> out;
    for (C id : ids)
        out.push_back(m.Enabled(id));
    return out;
}

// Records the failure itself and names the control, so callers may ignore the result. It stops at
// the first control in the wrong state.
bool AllEnabled(const ConfigDialogModel& m, std::initializer_list<C> ids, bool on)
{
    for (C id : ids)
        if (m.Enabled(id) != on) {
            ADD_FAILURE() << "control " << static_cast<int>(id) << " enabled " << m.Enabled(id);
            return false;
        }
    return true;
}

TEST(ConfigDialogModel, OpeningShowsTheRecord)
{
    // The record holds numbers in decimal while the dialog shows the IDs as four hex digits: 3190
    // is 0x0C76. CDROM_ForceSize counts 512-byte sectors, so 2047 is one sector short of the 2048
    // that make 1 MB and shows blank.
    DialogStation st("VID=3190\r\nPID=5\r\nPartition-1=1\r\nCDROM_ISO=cd.iso\r\nCDROM_ForceSize=2047\r\n"
                     "Partition-2=2\r\nPartition-1-Size=0\r\nPartition-2-Size=64\r\nReadWriteTest=35\r\n"
                     "CurrentSN=40\r\nFlashTypeIndex=0\r\nFlashTimingIndex=3\r\nOptimizeIndex=1\r\n"
                     "AutoDiskSize-1=7600\r\nExtraReserveBlocks=0\r\n");
    ConfigDialogModel m = st.Model([] { return 57u; });
    EXPECT_EQ(m.Text(C::VidEdit), "0C76");
    EXPECT_EQ(m.Text(C::PidEdit), "0005");
    EXPECT_EQ(m.Text(C::CdSizeEdit), "");  // below one MB
    EXPECT_EQ(m.Text(C::Size1Edit), "");   // 0 shows blank
    EXPECT_EQ(m.Text(C::Size2Edit), "64");
    EXPECT_EQ(m.Text(C::Bin1Edit), "7600");
    EXPECT_EQ(m.Text(C::ReservedEdit), "0");
    EXPECT_EQ(m.Selection(C::RwTestBar), 35);
    EXPECT_EQ(m.Text(C::RwTestValue), "35%");
    EXPECT_EQ(m.Text(C::StartNoEdit), "57");  // the serial counter, ahead of the record
    EXPECT_TRUE(m.Checked(C::Partition1Cdrom));
    EXPECT_TRUE(m.Checked(C::Partition2Secure));
    // Opening keeps the saved timing and optimisation of a Normal Flash; only choosing the
    // type sets its defaults.
    EXPECT_EQ(m.Selection(C::TimingList), 3);
    EXPECT_TRUE(m.Checked(C::OptimizeSize));
    EXPECT_EQ(st.values.settings.TEST_DEVICE_NUMBER, 16);
    // Filling the controls from the record must not count as a change by the operator.
    EXPECT_FALSE(m.RecordChanged());

    // The record's number counts when it is ahead of the counter.
    EXPECT_EQ(DialogStation("CurrentSN=900\r\n").Model([] { return 57u; }).Text(C::StartNoEdit), "900");
}

TEST(ConfigDialogModel, CaptionsAndListsComeFromTheLanguageFile)
{
    DialogStation st;
    // The language text covers just a few keys, so the same dialog shows both translated captions
    // and defaults.
    st.texts = OperatorTexts::FromText("[USB]\r\nEnableDiskSN=Seriennummer\r\n[MENU_FLASHTYPE]\r\nITEM7=Nur DOS\r\n"
                                       "[MENU_FLASH]\r\nITEM1=Automatisch\r\n[BUTTON]\r\nOK=Gut\r\n");
    ConfigDialogModel m = st.Model();
    EXPECT_EQ(m.Text(C::EnableSn), "Seriennummer");
    EXPECT_EQ(m.Text(C::Ok), "Gut");
    EXPECT_EQ(m.Text(C::Cancel), "CANCEL");     // no key: the default
    EXPECT_EQ(m.Text(C::CeLabel), "CE#");       // no language key at all
    EXPECT_EQ(m.Text(C::TypeLabel), "Scan Type");
    // Menu keys count from one and list items from zero, so ITEM7 is items[6].
    EXPECT_EQ(m.State(C::TypeList).items[6], "Nur DOS");
    EXPECT_EQ(m.State(C::TypeList).items[0], "Normal Flash");
    // The automatic item comes first, which makes the list index of a flash equal to its catalogue
    // line number. The catalogue's comment line is left out, and its last line counts although it
    // has no line end.
    EXPECT_EQ(m.State(C::FlashList).items,
              (std::vector<std::string>{"Automatisch", "Chip One", "Chip Two", "Chip Four", "Chip Any", "Chip Eight"}));
    EXPECT_EQ(m.State(C::CeList).items, (std::vector<std::string>{"Auto CE", "1-CE", "2-CE", "4-CE"}));
    EXPECT_EQ(m.State(C::EccList).items.back(), "8-bit ECC");
    EXPECT_EQ(m.State(C::TimingList).items[2], "50ns");

    // Without a catalogue the flash list holds the Auto item only.
    EXPECT_EQ(DialogStation("", false).Model().State(C::FlashList).items.size(), 1u);
}

// The chip-enable list holds Auto, 1, 2 and 4, so a count of 4 is index 3. Chip Any has count 0
// and Chip Eight has a count the list lacks; both fall back to Auto, index 0, as does choosing no
// particular flash.
TEST(ConfigDialogModel, FlashSelectionSetsTheChipEnableChoice)
{
    DialogStation st("FlashCEIndex=2\r\n");
    ConfigDialogModel m = st.Model();
    const struct {
        int flash;
        int ce;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Set to 2 beforehand, so that a flash which should give Auto or another count has to
        // change the choice.
        m.Select(C::CeList, 2);
        m.Select(C::FlashList, c.flash);
        EXPECT_EQ(m.Selection(C::CeList), c.ce) << "flash " << c.flash;
    }
}

// Choosing each type: the check boxes it sets and the controls it enables.
TEST(ConfigDialogModel, TypeSelectionRules)
{
    // One row for each scan type. The first three flags are check marks after the selection, the
    // next six tell which groups of controls are enabled, and the last two are list positions.
    // Where a row shows 4 and 3, the type has left the method and timing alone.
    struct Case {
        int type;
        bool keepDefect, register_;  // 1125; 1126, 1132, 1133, 1135 alike
        bool forceCeKept;
        bool sortingLists, ecc, timing, checkBoxes, forceCe, identity;
        int method, timingChoice;  // after the selection; method 4 and timing 3 beforehand
    } cases[] = {
        {0, true, true, false, false, false, true, true, false, true, 0, 0},
        {1, false, true, false, false, false, true, true, false, true, 0, 0},
        {2, false, false, true, true, true, true, true, true, true, 4, 2},
        {3, true, false, true, true, true, true, true, true, true, 4, 2},
        {4, false, false, false, false, false, false, false, false, false, 4, 3},
        {5, false, false, true, false, false, false, false, true, true, 4, 3},
        {6, false, false, false, false, false, false, false, false, false, 4, 3},
        {7, false, false, false, false, false, false, false, false, false, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Each row starts from type 2 with method 4, timing 3 and Force-CE checked. The row for
        // type 2 therefore selects the type already shown and still expects timing 2: the defaults
        // are applied on each selection, not just on a change.
        DialogStation st("FlashTypeIndex=2\r\nSortingMethodIndex=4\r\nFlashTimingIndex=3\r\nForceCE=1\r\n");
        ConfigDialogModel m = st.Model();
        m.Select(C::TypeList, c.type);
        EXPECT_EQ(m.Checked(C::KeepFlashDefect), c.keepDefect);
        for (C id : {C::CheckFlashRegister, C::CopyBack, C::CacheProgram, C::TwoPlane})
            EXPECT_EQ(m.Checked(id), c.register_);
        EXPECT_EQ(m.Checked(C::ForceCe), c.forceCeKept);
        AllEnabled(m, {C::MethodList, C::MethodLabel, C::PatternList, C::PatternLabel, C::PageModeList, C::PageModeLabel},
                   c.sortingLists);
        AllEnabled(m, {C::EccList, C::EccLabel}, c.ecc);
        AllEnabled(m, {C::TimingList, C::TimingLabel}, c.timing);
        AllEnabled(m, {C::KeepFlashDefect, C::CheckFlashRegister, C::CopyBack, C::CacheProgram, C::TwoPlane},
                   c.checkBoxes);
        EXPECT_EQ(m.Enabled(C::ForceCe), c.forceCe);
        AllEnabled(m, {C::UsbGroup, C::VidEdit, C::PidEdit, C::VendorEdit, C::ProductEdit, C::EnableSn,
                       C::OptimizeSpeed, C::OptimizeSize, C::LedNormalOff, C::LedNormalOn, C::MaxDiskSize,
                       C::RwTestBar},
                   c.identity);
        EXPECT_EQ(m.Selection(C::MethodList), c.method);
        EXPECT_EQ(m.Selection(C::TimingList), c.timingChoice);
        // Sector mode stays disabled for all eight types.
        EXPECT_FALSE(m.Enabled(C::SectorMode));
    }
}

TEST(ConfigDialogModel, DosFormatOnlyLeavesThePartitionControlsUsable)
{
    // The record switches on the serial number, automatic disk sizes, the read/write test and its
    // repair. The fields that depend on them would be enabled under another type, so finding them
    // disabled below is the work of type 6.
    DialogStation st("FlashTypeIndex=0\r\nReadWriteTest=20\r\nReadWriteTest_AutoRepair=1\r\nDiskSizeMode=2\r\n"
                     "EnableSN=1\r\nSNFormat=3\r\nPartition-2=2\r\nEnablePostCopy=1\r\nEnablePostCopy2=1\r\n");
    ConfigDialogModel m = st.Model();
    m.Select(C::TypeList, 6);
    AllEnabled(m,
               {C::MethodList, C::PatternList, C::PageModeList, C::EccList, C::TimingList, C::KeepFlashDefect,
                C::CheckFlashRegister, C::CopyBack, C::CacheProgram, C::TwoPlane, C::ForceCe, C::UsbGroup,
                C::VidEdit, C::PidEdit, C::VendorEdit, C::ProductEdit, C::EnableSn, C::SnDateCode, C::SnIncrease,
                C::SnPrefixEdit, C::StartNoEdit, C::OptimizationGroup, C::OptimizeSpeed, C::DiskGroup,
                C::AutoDiskSize, C::ReservedEdit, C::Bin1Edit, C::Bin5Edit, C::LedGroup, C::LedNormalOn,
                C::RwTestGroup, C::RwTestBar, C::RwTestValue, C::AutoRepair, C::RetryEdit, C::ReCheck},
               false);
    AllEnabled(m,
               {C::FlashList, C::CeList, C::TypeList, C::Partition1Usb, C::Partition1Cdrom, C::Volume1Edit,
                C::PostCopy1, C::PostCopyPath1, C::PostCopyBrowse1, C::Partition2None, C::Partition2Secure,
                C::Volume2Edit, C::Size1Edit, C::Size2Edit, C::PasswordEdit, C::PostCopy2, C::PostCopyPath2, C::Ok,
                C::Save, C::Load},
               true);
    // The CD-ROM choice still follows its own rule under this type and opens its image and size
    // fields.
    m.Click(C::Partition1Cdrom);
    AllEnabled(m, {C::IsoEdit, C::IsoBrowse, C::CdSizeEdit}, true);
    // Back to a type that formats the flash: everything comes back as its own rules say.
    m.Select(C::TypeList, 3);
    // The start number, the fifth disk size and the retry count each need an option from the
    // record as well as the type. That they return shows that type 6 disabled these options
    // without clearing them. The repair also depends on 2-PLANE being unchecked, which type 3
    // leaves it.
    AllEnabled(m, {C::MethodList, C::EccList, C::TimingList, C::UsbGroup, C::SnIncrease, C::StartNoEdit,
                   C::Bin5Edit, C::AutoRepair, C::RetryEdit},
               true);
}

// Under type 2 the page-mode list depends on the sorting method: methods 1, 5 and 8 offer seven
// modes, while 9, 10 and 13 offer nine. When the list shrinks, a choice beyond its end moves to
// the last item, index 6.
TEST(ConfigDialogModel, DowngradeMethodsAndPageModes)
{
    DialogStation st("FlashTypeIndex=0\r\nSortingMethodIndex=0\r\nSortingPageMode=8\r\n");
    ConfigDialogModel m = st.Model();
    EXPECT_EQ(m.State(C::PageModeList).items.size(), 9u);
    m.Select(C::TypeList, 2);
    EXPECT_EQ(m.Selection(C::MethodList), 1);  // method 0 becomes 1
    EXPECT_EQ(m.Selection(C::TimingList), 2);  // 50ns
    EXPECT_EQ(m.State(C::PageModeList).items.size(), 7u);
    EXPECT_EQ(m.Selection(C::PageModeList), 6);  // 8 falls back to Half-Page(Auto)

    struct {
        int method;
        std::size_t items;
        bool listEnabled;
    } cases[] = {{8, 7, true}, {9, 9, true}, {10, 9, true}, {13, 9, false}};
    // The rows build on each other in one dialog. Each ends on the last item of its list, so
    // method 13 starts from mode 8, and the 0 checked afterwards must come from the method itself.
    for (const auto& c : cases) {
        m.Select(C::MethodList, c.method);
        EXPECT_EQ(m.State(C::PageModeList).items.size(), c.items) << c.method;
        EXPECT_EQ(m.Enabled(C::PageModeList), c.listEnabled) << c.method;
        if (c.listEnabled)
            m.Select(C::PageModeList, static_cast<int>(c.items) - 1);
    }
    EXPECT_EQ(m.Selection(C::PageModeList), 0);  // Brenmoor chooses page mode 0
    // Mode 7 exists in the long list of method 10 but not in the short one of method 5, so it
    // drops to 6, just as mode 8 did earlier.
    m.Select(C::MethodList, 10);
    m.Select(C::PageModeList, 7);
    m.Select(C::MethodList, 5);
    EXPECT_EQ(m.Selection(C::PageModeList), 6);
    // Other types keep the full list.
    m.Select(C::TypeList, 3);
    EXPECT_EQ(m.State(C::PageModeList).items.size(), 9u);

    // A record saved with a page mode the short list lacks opens on Half-Page(Auto).
    DialogStation saved("FlashTypeIndex=2\r\nSortingMethodIndex=3\r\nSortingPageMode=7\r\n");
    // Opening applies the same limit as choosing a method, otherwise the selection would point
    // past the end of the list.
    EXPECT_EQ(saved.Model().Selection(C::PageModeList), 6);
}

// The four formats need the serial number to be on. The fixed text belongs to the fixed format,
// and the prefix and start number to the increasing one.
TEST(ConfigDialogModel, SerialNumberRules)
{
    struct {
        bool enableSn;
        C format;
        bool formats, fixed, increasing;
    } cases[] = {
        {true, C::SnDateCode, true, false, false}, {true, C::SnRandom, true, false, false},
        {true, C::SnFixed, true, true, false},     {true, C::SnIncrease, true, false, true},
        {false, C::SnIncrease, false, false, false},
    };
    for (const auto& c : cases) {
        DialogStation st("EnableSN=1\r\n");
        ConfigDialogModel m = st.Model();
        // The format is clicked while the serial is still on, because the format buttons are
        // disabled without it. In the last row the second click then switches the serial off, and
        // the increasing format's fields must go with it.
        m.Click(c.format);
        if (!c.enableSn)
            m.Click(C::EnableSn);
        SCOPED_TRACE(static_cast<int>(c.format));
        AllEnabled(m, {C::SnDateCode, C::SnRandom, C::SnFixed, C::SnIncrease}, c.formats);
        EXPECT_EQ(m.Enabled(C::FixedSnEdit), c.fixed);
        AllEnabled(m, {C::SnPrefixLabel, C::SnPrefixEdit, C::StartNoLabel, C::StartNoEdit}, c.increasing);
    }
}

// Each mode opens the fields it uses: the maximum size needs the reserved blocks, a fixed size
// needs the first size field, and automatic sizing needs all five.
TEST(ConfigDialogModel, DiskSizeRules)
{
    struct {
        C mode;
        bool reserved, bin1, bins2to5;
    } cases[] = {{C::MaxDiskSize, true, false, false},
                 {C::FixedDiskSize, false, true, false},
                 {C::AutoDiskSize, false, true, true}};
    for (const auto& c : cases) {
        DialogStation st;
        ConfigDialogModel m = st.Model();
        m.Click(c.mode);
        SCOPED_TRACE(static_cast<int>(c.mode));
        AllEnabled(m, {C::ReservedLabel, C::ReservedEdit}, c.reserved);
        AllEnabled(m, {C::Bin1Label, C::Bin1Edit, C::Bin1Mb}, c.bin1);
        AllEnabled(m, {C::Bin2Edit, C::Bin3Edit, C::Bin4Edit, C::Bin5Edit, C::Bin5Label, C::Bin5Mb}, c.bins2to5);
    }
}

TEST(ConfigDialogModel, ReadWriteTestRules)
{
    DialogStation st("FlashTypeIndex=3\r\nReadWriteTest=0\r\n");
    ConfigDialogModel m = st.Model();
    // The list's storage lives as long as rw does, so it can be used throughout this test but must
    // not be kept beyond it.
    const auto rw = {C::RwTestValue, C::AutoRepair, C::RetryLabel, C::RetryEdit, C::ReCheck};
    EXPECT_EQ(EnabledOf(m, rw), (std::vector<bool>{false, false, false, false, false}));
    // The controls open in two steps: a value above 0 enables the percentage and the repair box,
    // and checking the repair then enables the retry count and the re-check.
    m.MoveTrackbar(40);
    EXPECT_EQ(m.Text(C::RwTestValue), "40%");
    EXPECT_EQ(EnabledOf(m, rw), (std::vector<bool>{true, true, false, false, false}));
    m.Click(C::AutoRepair);
    // Checked so that the next step can show it being cleared together with the repair.
    m.Click(C::ReCheck);
    EXPECT_EQ(EnabledOf(m, rw), (std::vector<bool>{true, true, true, true, true}));
    // 2-PLANE clears and disables the repair.
    m.Click(C::TwoPlane);
    EXPECT_FALSE(m.Checked(C::AutoRepair));
    EXPECT_FALSE(m.Checked(C::ReCheck));
    EXPECT_EQ(EnabledOf(m, rw), (std::vector<bool>{true, false, false, false, false}));
    // Unchecking 2-PLANE makes the repair available again but does not restore its mark, so it has
    // to be clicked once more.
    m.Click(C::TwoPlane);
    m.Click(C::AutoRepair);
    // At 0 everything is disabled although the repair is still checked.
    m.MoveTrackbar(0);
    EXPECT_EQ(m.Text(C::RwTestValue), "0%");
    EXPECT_EQ(EnabledOf(m, rw), (std::vector<bool>{false, false, false, false, false}));
    // A position beyond the bar's range is held at 100.
    m.MoveTrackbar(250);
    EXPECT_EQ(m.Selection(C::RwTestBar), 100);
}

TEST(ConfigDialogModel, PartitionOneRules)
{
    // The second partition starts as a USB disk of 100 MB with the serial number off, so that
    // choosing CD-ROM has a conflict to resolve and a serial to switch on.
    DialogStation st("FlashTypeIndex=3\r\nPartition-2=1\r\nEnableSN=0\r\nPartition-2-Size=100\r\n");
    ConfigDialogModel m = st.Model();
    AllEnabled(m, {C::IsoLabel, C::IsoEdit, C::IsoBrowse, C::CdSizeLabel, C::CdSizeEdit, C::CdSizeMb}, false);
    EXPECT_TRUE(m.Enabled(C::ReadOnly1));
    EXPECT_TRUE(m.Enabled(C::ReadOnly2));
    // A CD-ROM does not go with a USB second partition. The choice stands, the operator is told
    // once, and the second partition becomes None, which also clears its size.
    m.Click(C::Partition1Cdrom);
    EXPECT_EQ(st.prompt.messages, std::vector<std::string>{"Your setting is not correct !"});  // once
    EXPECT_TRUE(m.Checked(C::Partition2None));
    EXPECT_FALSE(m.Enabled(C::Partition2Usb));
    EXPECT_TRUE(m.Checked(C::EnableSn));
    EXPECT_EQ(m.Text(C::Size2Edit), "");
    AllEnabled(m, {C::IsoLabel, C::IsoEdit, C::IsoBrowse, C::CdSizeLabel, C::CdSizeEdit, C::CdSizeMb}, true);
    EXPECT_FALSE(m.Enabled(C::ReadOnly1));
    m.Type(C::CdSizeEdit, "12");
    // A secure second partition is allowed beside the CD-ROM, so the number of messages stays at
    // 1.
    m.Click(C::Partition2Secure);
    EXPECT_EQ(st.prompt.messages.size(), 1u);
    // Going back to USB drops the 12 typed as CD-ROM size, so it cannot reach a later save.
    m.Click(C::Partition1Usb);
    EXPECT_EQ(m.Text(C::CdSizeEdit), "");
    EXPECT_TRUE(m.Enabled(C::Partition2Usb));
    EXPECT_TRUE(m.Enabled(C::ReadOnly1));

    // With a type that leaves the disk's identity alone, CD-ROM does not turn the serial on.
    DialogStation dos("FlashTypeIndex=6\r\nEnableSN=0\r\n");
    ConfigDialogModel d = dos.Model();
    d.Click(C::Partition1Cdrom);
    EXPECT_FALSE(d.Checked(C::EnableSn));
    // The ban on a USB second partition holds whatever the scan type.
    EXPECT_FALSE(d.Enabled(C::Partition2Usb));
}

TEST(ConfigDialogModel, PartitionTwoRulesAndTheSizeFocus)
{
    DialogStation st("Partition-2=0\r\nEnablePostCopy2=0\r\n");
    ConfigDialogModel m = st.Model();
    // These controls need nothing more than a second partition of either kind. The password, the
    // read-only box and the copy path have further conditions and are checked separately.
    const auto second = {C::Volume2Label, C::Volume2Edit, C::Size1Label, C::Size1Edit, C::Size1Mb,
                         C::Size2Label, C::Size2Edit, C::Size2Mb, C::PostCopy2};
    AllEnabled(m, second, false);
    m.Click(C::Partition2Secure);
    AllEnabled(m, second, true);
    // The password belongs to a secure partition and read-only to a USB one. The copy path waits
    // until its check box is set.
    EXPECT_EQ(EnabledOf(m, {C::PasswordLabel, C::PasswordEdit, C::ReadOnly2, C::PostCopyPath2}),
              (std::vector<bool>{true, true, false, false}));
    m.Click(C::PostCopy2);
    AllEnabled(m, {C::PostCopyPath2, C::PostCopyBrowse2}, true);
    m.Click(C::Partition2Usb);
    EXPECT_EQ(EnabledOf(m, {C::PasswordEdit, C::ReadOnly2}), (std::vector<bool>{false, true}));

    // Only one of the two sizes may be given, so entering one field empties the other. PlanUnits
    // follows the same idea: if both were set, it would use the second and ignore the first.
    m.Type(C::Size1Edit, "100");
    m.Focus(C::Size2Edit);
    EXPECT_EQ(m.Text(C::Size1Edit), "");
    m.Type(C::Size2Edit, "200");
    m.Focus(C::Size1Edit);
    EXPECT_EQ(m.Text(C::Size2Edit), "");
    m.Type(C::Size1Edit, "300");
    // Without a second partition there is nothing to divide, so the size just typed is cleared as
    // well.
    m.Click(C::Partition2None);
    EXPECT_EQ(m.Text(C::Size1Edit), "");
    AllEnabled(m, second, false);
    EXPECT_TRUE(st.prompt.messages.empty());
}

TEST(ConfigDialogModel, FieldsTakeWhatTheirKeyHolds)
{
    // These settings enable the prefix, the start number and the reserved blocks, and leave the
    // fixed serial and the first disk size disabled for the checks at the end.
    DialogStation st("SNFormat=3\r\nEnableSN=1\r\nDiskSizeMode=0\r\n");
    ConfigDialogModel m = st.Model();
    struct {
        C field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {C::VidEdit, "1g2h3i4j5", "1234"},
        {C::PidEdit, "abcde", "abcd"},
        {C::StartNoEdit, "12a345678901", "12345678"},
        {C::VendorEdit, "ABCDEFGHIJ", "ABCDEFGH"},
        {C::ProductEdit, "0123456789ABCDEFGH", "0123456789ABCDEF"},
        {C::SnPrefixEdit, "PREFIX-123456789", "PREFIX-12345"},
        {C::Volume1Edit, "VOLUME-LABEL", "VOLUME-LABE"},
        {C::ReservedEdit, "-12", "12"},
        {C::ReservedEdit, "1234567890123", "123456789"},
    };
    // Characters that do not fit are removed first and the length is cut afterwards. "1g2h3i4j5"
    // leaves 12345 and is cut to 1234; cutting first would leave just 12. In the same way the
    // letter in the start number costs no digit, and a minus sign vanishes because reserved blocks
    // take digits alone.
    for (const auto& c : cases) {
        m.Type(c.field, c.typed);
        EXPECT_EQ(m.Text(c.field), c.kept) << c.typed;
    }
    // A disabled field takes nothing.
    m.Type(C::FixedSnEdit, "FIXED");
    EXPECT_EQ(m.Text(C::FixedSnEdit), "");
    m.Type(C::Bin1Edit, "100");
    // The field keeps the 0 it showed when the dialog opened.
    EXPECT_EQ(m.Text(C::Bin1Edit), "0");
    EXPECT_EQ(FieldLimit(ConfigControlRow(C::CdSizeEdit)), 6u);
    EXPECT_EQ(FieldLimit(ConfigControlRow(C::PasswordEdit)), 20u);
    EXPECT_TRUE(ConfigControlRow(C::PasswordEdit).secret);
}

// gtest builds a new fixture for each test, so each one starts with its own folder and file. The
// serial length of 13 is the limit that the refused serial number exceeds.
class ConfigDialogSave : public ::testing::Test {
protected:
    DialogStation st{"FlashTypeIndex=2\r\nVendorName=VELMIRA\r\nSNLength=13\r\n"};
};

// The order of the input matters. Type 3 is chosen first, CD-ROM before the image path, the
// trackbar before the repair and the repair before the retry count, because each step enables the
// field that follows.
TEST_F(ConfigDialogSave, OkWritesWhatTheDialogShows)
{
    ConfigDialogModel m = st.Model();
    m.Select(C::FlashList, 2);
    m.Select(C::TypeList, 3);
    m.Type(C::VidEdit, "1a2B");
    m.Type(C::VendorEdit, "ACME");
    m.Click(C::Partition1Cdrom);
    m.Type(C::IsoEdit, "/images/cd.iso");
    m.Type(C::CdSizeEdit, "1");
    m.MoveTrackbar(25);
    m.Click(C::AutoRepair);
    m.Type(C::RetryEdit, "4");
    m.Click(C::AutoDiskSize);
    m.Type(C::Bin3Edit, "3800");
    m.Click(C::LedNormalOn);
    // Taken before OK, so the file is compared with what was on show and not with what the save
    // left behind.
    const StationValues shown = m.TakeValues();
    ASSERT_TRUE(m.PressOk());
    EXPECT_TRUE(st.prompt.messages.empty());
    EXPECT_TRUE(m.RecordChanged());
    test::ExpectFileHolds(st.paths.StationFile, shown);
    const std::string file = st.StationFileText();
    EXPECT_NE(file.find("CONFIG_PASSWORD = 3917402"), std::string::npos);  // station sections kept
    // The dialog takes megabytes and the file holds sectors: 1 MB is 2048.
    EXPECT_EQ(GetProfileInt(st.paths.StationFile, "CurrentSetting", "CDROM_ForceSize", -1), 2048);
    EXPECT_EQ(GetProfileInt(st.paths.StationFile, "CurrentSetting", "VID", -1), 0x1A2B);
    EXPECT_EQ(GetProfileInt(st.paths.StationFile, "CurrentSetting", "LED", -1), 100);
    EXPECT_EQ(GetProfileString(st.paths.StationFile, "CurrentSetting", "Flash", "", 50), "Chip Two");
    // OK updates the record in memory as well as the file.
    EXPECT_EQ(st.values.settings.FlashIndex, 2);
    EXPECT_EQ(st.values.settings.CdromEnabled, 1);

    // Reopened, the dialog shows 1 MB again.
    EXPECT_EQ(st.Model().Text(C::CdSizeEdit), "1");
}

// A path of blanks counts as no path, and a fixed serial of 14 characters is over the limit of 13.
// Either must stop the save before anything is changed.
TEST_F(ConfigDialogSave, WhatOkRefusesIsNeitherWrittenNorTaken)
{
    struct {
        const char* iso;
        const char* fixed;
        const char* message;
    } cases[] = {
        {"", "", "You have not input the ISO file path !"},
        {"   ", "", "You have not input the ISO file path !"},
        {"cd.iso", "ABCDEFGHIJKLMN", "You input SN length is greater than parameter setting !"},
    };
    // One copy serves all three rows, because no row may alter the file.
    const std::string before = st.StationFileText();
    for (const auto& c : cases) {
        st.prompt.messages.clear();
        ConfigDialogModel m = st.Model();
        m.Select(C::TypeList, 3);
        m.Click(C::SnFixed);
        m.Type(C::FixedSnEdit, c.fixed);
        m.Click(C::Partition1Cdrom);
        m.Type(C::IsoEdit, c.iso);
        EXPECT_FALSE(m.PressOk());
        EXPECT_FALSE(m.SaveSetting(st.dir / "other"));
        // The message comes twice, once from OK and once from SaveSetting: both run the same
        // checks.
        EXPECT_EQ(st.prompt.messages, (std::vector<std::string>{c.message, c.message}));
        EXPECT_EQ(st.StationFileText(), before);
        // SaveSetting would have turned "other" into this name, as the next test shows for
        // "sorting".
        EXPECT_FALSE(std::filesystem::exists(st.dir / "OTHER.INI"));
        EXPECT_EQ(st.values.settings.Partition1, 0);  // the record is untouched
        EXPECT_EQ(m.Text(C::FixedSnEdit), c.fixed);   // and so is the operator's input
    }
}

// A name without an extension is put in upper case and gets ".INI". A new file is written without
// asking; an existing one needs the operator's consent.
TEST_F(ConfigDialogSave, SaveSettingToANewAndToAnExistingFile)
{
    ConfigDialogModel m = st.Model();
    m.Type(C::VendorEdit, "EXPORT");
    const StationValues shown = m.TakeValues();
    ASSERT_TRUE(m.SaveSetting(st.dir / "sorting"));
    EXPECT_TRUE(st.prompt.questions.empty());
    const auto exported = st.dir / "SORTING.INI";
    test::ExpectFileHolds(exported, shown);
    EXPECT_EQ(IniDocument::Load(exported)->Keys("OEM").size(), 0u);  // section CurrentSetting only

    // An existing file: the question; No changes nothing, Yes replaces it.
    const std::string before = test::TempDir::Read(exported);
    // Typed into the first dialog but not saved yet; its own save follows after the declined one.
    m.Type(C::VendorEdit, "SECOND");
    // Answers No. The second dialog has its own prompt but shares the record and paths with the
    // first, so a declined save that still changed something would show up there.
    test::RecordingPrompt no(false);
    ConfigDialogModel declined({&st.values, &st.paths, &st.texts, &no, {}});
    declined.Open();
    declined.Type(C::VendorEdit, "SECOND");
    EXPECT_FALSE(declined.SaveSetting(exported));
    EXPECT_EQ(no.questions, std::vector<std::string>{"File exist, do you want to OVER-WRITE it ?"});
    EXPECT_EQ(test::TempDir::Read(exported), before);
    // "EXPORT" entered the record with the first save. The declined dialog's "SECOND" must not
    // follow it.
    EXPECT_EQ(st.values.settings.VendorName, "EXPORT");
    ASSERT_TRUE(m.SaveSetting(exported));
    EXPECT_EQ(st.prompt.questions.size(), 1u);
    EXPECT_EQ(GetProfileString(exported, "CurrentSetting", "VendorName", "", 9), "SECOND");
    // OK onto MP.INI never asks.
    ASSERT_TRUE(m.PressOk());
    EXPECT_EQ(st.prompt.questions.size(), 1u);
}

// The file selects type 6, so the vendor name is shown but cannot be edited. A serial length of 5
// brings up a message about the minimum of 13, and the rest of the file is loaded all the same.
TEST_F(ConfigDialogSave, LoadSettingShowsTheFile)
{
    ConfigDialogModel m = st.Model();
    const auto file = st.dir.Write("mine.ini", "[CurrentSetting]\r\nFlashTypeIndex=6\r\nVendorName=LOADED\r\n"
                                               "Partition-2=2\r\nPartition-2-Size=32\r\nSNLength=5\r\n");
    m.LoadSetting(file);
    EXPECT_EQ(m.Selection(C::TypeList), 6);
    EXPECT_EQ(m.Text(C::VendorEdit), "LOADED");
    EXPECT_EQ(m.Text(C::Size2Edit), "32");
    EXPECT_FALSE(m.Enabled(C::VendorEdit));
    EXPECT_EQ(st.prompt.messages, std::vector<std::string>{"SN length is small than 13-byte !"});
    EXPECT_EQ(st.values.settings.FlashTypeIndex, 6);  // Load changes the record
    EXPECT_TRUE(m.RecordChanged());

    // A file that cannot be read changes nothing.
    st.prompt.messages.clear();
    // Neither the dialog nor the record may be left half replaced, so both are checked against the
    // values loaded before.
    m.LoadSetting(st.dir / "missing.ini");
    ASSERT_EQ(st.prompt.messages.size(), 1u);
    // Compares the beginning alone, since the reason for the failure follows it.
    EXPECT_EQ(st.prompt.messages[0].rfind("The settings were not loaded: ", 0), 0u);
    EXPECT_EQ(m.Text(C::VendorEdit), "LOADED");
    EXPECT_EQ(st.values.settings.FlashTypeIndex, 6);
}

// The rows cover the old password, the confirmation and the empty password. In the third row the
// two new entries agree, so it is the emptiness itself that is refused.
TEST(ConfigDialogPassword, ChangePasswordRules)
{
    struct {
        const char* old;
        const char* fresh;
        const char* confirmation;
        const char* message;  // nullptr: changed
    } cases[] = {
        {"wrong", "new-one", "new-one", "Old password is not is not correct !"},
        {"secret", "new-one", "new-two", " Confirm new password is not correct !"},
        {"secret", "", "", "The new password is empty: the lock needs a password !"},
        {"secret", "new-one", "new-one", nullptr},
    };
    for (const auto& c : cases) {
        DialogStation st("EnableConfigPassword=1\r\nConfigPassword=secret\r\n");
        ConfigDialogModel m = st.Model();
        EXPECT_TRUE(m.Enabled(C::ChangePassword));
        const std::string before = st.StationFileText();
        EXPECT_EQ(m.ChangePassword(c.old, c.fresh, c.confirmation), c.message == nullptr);
        EXPECT_EQ(st.prompt.messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        // A refusal keeps the old password in the record; a success replaces it there at once.
        EXPECT_EQ(st.values.settings.ConfigPassword, c.message ? "secret" : c.fresh);
        EXPECT_EQ(st.StationFileText(), before);  // the file gets it with the next OK
        if (!c.message) {
            ASSERT_TRUE(m.PressOk());
            EXPECT_EQ(GetProfileString(st.paths.StationFile, "CurrentSetting", "ConfigPassword", "", 20), c.fresh);
        }
    }
    // Without the lock there is no password to change.
    DialogStation open;
    EXPECT_FALSE(open.Model().Enabled(C::ChangePassword));
}

TEST(ConfigDialogPassword, TheLockComparesTheSetting)
{
    test::RecordingPrompt prompt;
    ProductionSettings s;
    s.EnableConfigPassword = 1;
    s.ConfigPassword = "3917402";
    EXPECT_TRUE(ConfigLockOn(s));
    EXPECT_TRUE(CheckConfigPassword(s, "3917402", prompt));
    EXPECT_TRUE(prompt.messages.empty());
    // The entry must match exactly: a different last digit, no entry, a trailing blank and an
    // extra digit are each refused, with one message apiece.
    for (const char* wrong : {"3917403", "", "3917402 ", "39174020"})
        EXPECT_FALSE(CheckConfigPassword(s, wrong, prompt)) << wrong;
    EXPECT_EQ(prompt.messages, std::vector<std::string>(4, "Your password is not correct !"));
    // A lock without a password opens for nobody, not for an empty entry.
    s.ConfigPassword.clear();
    // Drops the four earlier messages, so the next comparison sees just the one for a lock without
    // a password.
    prompt.messages.clear();
    EXPECT_FALSE(CheckConfigPassword(s, "", prompt));
    EXPECT_EQ(prompt.messages, std::vector<std::string>{kNoLockPasswordMessage});
    s.EnableConfigPassword = 0;
    // The switch alone decides: the password is still empty here, and the lock is off.
    EXPECT_FALSE(ConfigLockOn(s));
}

} // namespace
} // namespace velmira
