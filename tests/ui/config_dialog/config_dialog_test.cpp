// The configuration dialog driven through its widgets, on the offscreen platform.

#include "ui/config_dialog/config_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <map>

#include "config/config_dialog_fixture.h"
#include "dialog_driver.h"
#include "platform/ini_profile.h"
#include "ui/config_dialog/password_dialogs.h"

namespace velmira {
namespace {

using C = ConfigControl;
using test::Click;
using test::Find;

// What one widget shows: enabled, checked, text or selection and items.
std::string Shown(QWidget* w)
{
    // One string holds state and contents, so a single comparison covers both: a disabled field
    // with "abc" gives "off|abc", a list of A and B with B selected gives "on|1|A;B;".
    std::string s = w->isEnabled() ? "on|" : "off|";
    if (auto* list = qobject_cast<QComboBox*>(w)) {
        s += std::to_string(list->currentIndex()) + "|";
        for (int i = 0; i < list->count(); ++i)
            s += list->itemText(i).toStdString() + ";";
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // text() returns the real characters even where the field shows dots, so passwords are
        // compared too.
        s += edit->text().toStdString();
    } else if (auto* bar = qobject_cast<QSlider*>(w)) {
        s += std::to_string(bar->value());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        s += label->text().toStdString();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        s += group->title().toStdString();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        s += button->text().toStdString() + (button->isChecked() ? "|checked" : "");
    }
    return s;
}

// Keyed by the control's number, so that a mismatch can be reported by that number.
std::map<int, std::string> ShownAll(ui::ConfigDialog& dialog)
{
    std::map<int, std::string> all;
    for (const ControlRow& row : ConfigControlRows())
        all[static_cast<int>(row.id)] = Shown(dialog.Control(row.id));
    return all;
}

// Dialogs made here keep pointers into `st` and ask `files` for paths, so both belong to the
// fixture and a test can change the answers while a dialog is open.
class ConfigDialogWidgets : public ::testing::Test {
protected:
    explicit ConfigDialogWidgets(const std::string& currentSetting = "VendorName=VELMIRA\r\nFlashTypeIndex=2\r\nCurrentSN=5\r\n")
        : st(currentSetting)
    {
    }
    std::unique_ptr<ui::ConfigDialog> Open(std::function<uint32_t()> startNumber = {})
    {
        auto dialog = std::make_unique<ui::ConfigDialog>(
            ConfigDialogContext{&st.values, &st.paths, &st.texts, &st.prompt, std::move(startNumber)}, files);
        // show() returns at once, where exec() would wait in its own event loop, so the test can
        // drive the widgets itself.
        dialog->show();
        return dialog;
    }
    // A dialog opened on `file` as the settings loader reads it shows what `dialog` showed
    // when it saved, control for control.
    void ExpectReopenedTheSame(ui::ConfigDialog& dialog, const std::filesystem::path& file)
    {
        StationValues reread;
        // A separate prompt takes any messages of the reread, because tests compare the messages
        // in `st.prompt` exactly.
        test::RecordingPrompt quiet;
        // The station's configuration is read first and the settings of `file` are then loaded
        // into the same values.
        ReadStationConfig(st.paths, reread, quiet);
        LoadProductionSettings(file, reread, quiet);
        // This dialog is not shown. Its controls still have their state, since isEnabled does not
        // depend on the window being visible.
        ui::ConfigDialog again({&reread, &st.paths, &st.texts, &quiet, {}}, files);
        const auto before = ShownAll(dialog);
        const auto after = ShownAll(again);
        for (const auto& [id, shown] : before)
            EXPECT_EQ(after.at(id), shown) << "control " << id;
        // Two dialogs could agree and both be wrong, so the file is also checked against the
        // values of the dialog that saved it.
        test::ExpectFileHolds(file, dialog.Model().TakeValues());
    }

    test::DialogStation st;
    test::ScriptedFiles files;
};

TEST_F(ConfigDialogWidgets, EveryControlOfTheTableWithItsText)
{
    // The number is arbitrary; it must turn up in the start number field below.
    auto dialog = Open([] { return 4711u; });
    EXPECT_EQ(dialog->windowTitle(), "Configuration Setting ");
    for (const ControlRow& row : ConfigControlRows()) {
        QWidget* w = Find(dialog.get(), row.id);
        ASSERT_NE(w, nullptr);
        // The lookup in the widget tree and the dialog's own lookup must lead to the same widget.
        EXPECT_EQ(w, dialog->Control(row.id));
        if (row.kind == ControlKind::Edit) {
            auto* edit = qobject_cast<QLineEdit*>(w);
            ASSERT_NE(edit, nullptr) << static_cast<int>(row.id);
            // A limit of 0 means that the table sets none, and the length is then not checked.
            if (std::size_t limit = FieldLimit(row)) {
                EXPECT_EQ(edit->maxLength(), static_cast<int>(limit)) << static_cast<int>(row.id);
            }
            // Compared as two truth values, so a secret field must hide its text and an ordinary
            // one must not.
            EXPECT_EQ(edit->echoMode() == QLineEdit::Password, row.secret);
        }
    }
    EXPECT_EQ(Find<QGroupBox>(dialog.get(), C::FlashGroup)->title(), "Flash Parameters");
    EXPECT_EQ(Find<QLabel>(dialog.get(), C::TypeLabel)->text(), "Scan Type");
    EXPECT_EQ(Find<QRadioButton>(dialog.get(), C::LedNormalOn)->text(), "Normal OFN, Access flashing");
    EXPECT_EQ(Find<QPushButton>(dialog.get(), C::Save)->text(), "Save");
    EXPECT_EQ(Find<QLineEdit>(dialog.get(), C::VidEdit)->text(), "0C76");
    EXPECT_EQ(Find<QLineEdit>(dialog.get(), C::StartNoEdit)->text(), "4711");
    EXPECT_EQ(Find<QComboBox>(dialog.get(), C::FlashList)->count(), 6);
    EXPECT_FALSE(Find(dialog.get(), C::SectorMode)->isEnabled());
}

// One dialog goes through all the states in turn. A step starts from what the step before left, so
// their order matters.
TEST_F(ConfigDialogWidgets, DosFormatOnlyThenCdromWithTheSecondDiskThenTheTrackbarAndTwoPlane)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    test::Choose(Find<QComboBox>(d, C::TypeList), 6);
    for (C id : {C::MethodList, C::EccList, C::TimingList, C::VidEdit, C::EnableSn, C::OptimizeSpeed,
                 C::MaxDiskSize, C::LedNormalOff, C::RwTestBar, C::AutoRepair})
        EXPECT_FALSE(Find(d, id)->isEnabled()) << static_cast<int>(id);
    for (C id : {C::UsbGroup, C::DiskGroup, C::LedGroup, C::RwTestGroup, C::OptimizationGroup})
        EXPECT_FALSE(Find(d, id)->isEnabled()) << static_cast<int>(id);
    // What concerns the partitions stays usable with this scan type, and the dialog can still be
    // accepted.
    for (C id : {C::Partition1Cdrom, C::Volume1Edit, C::PostCopy1, C::Partition2Secure, C::Ok})
        EXPECT_TRUE(Find(d, id)->isEnabled()) << static_cast<int>(id);

    // Back to Downgrade Flash: USB-Driver as the second unit, then CD-ROM as the first.
    test::Choose(Find<QComboBox>(d, C::TypeList), 2);
    // The USB unit is chosen first so that the CD-ROM choice that follows has a conflict to
    // settle.
    Click(Find(d, C::Partition2Usb));
    EXPECT_TRUE(Find<QRadioButton>(d, C::Partition2Usb)->isChecked());
    Click(Find(d, C::Partition1Cdrom));
    // The newer choice wins: after one message the CD-ROM stays selected, the second unit falls
    // back to none, and the USB choice is disabled.
    EXPECT_EQ(st.prompt.messages, std::vector<std::string>{"Your setting is not correct !"});
    EXPECT_TRUE(Find<QRadioButton>(d, C::Partition1Cdrom)->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(d, C::Partition2None)->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(d, C::Partition2Usb)->isChecked());
    EXPECT_FALSE(Find(d, C::Partition2Usb)->isEnabled());
    EXPECT_TRUE(Find(d, C::IsoEdit)->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(d, C::EnableSn)->isChecked());
    // A click on a disabled button does nothing.
    Click(Find(d, C::Partition2Usb));
    EXPECT_TRUE(Find<QRadioButton>(d, C::Partition2None)->isChecked());

    auto* bar = Find<QSlider>(d, C::RwTestBar);
    auto* value = Find<QLabel>(d, C::RwTestValue);
    // At 0% there is no test to repair after, so AutoRepair stays disabled until the bar is moved.
    EXPECT_EQ(value->text(), "0%");
    EXPECT_FALSE(Find(d, C::AutoRepair)->isEnabled());
    // A page key moves the bar by 10 and an arrow key by 1: 0, 10, 20, 21.
    QTest::keyClick(bar, Qt::Key_PageUp);
    QTest::keyClick(bar, Qt::Key_PageUp);
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(bar->value(), 21);
    EXPECT_EQ(value->text(), "21%");
    EXPECT_TRUE(value->isEnabled());
    // The bar now stands above zero, so this click takes effect, and with the box checked the
    // retry field opens.
    Click(Find(d, C::AutoRepair));
    EXPECT_TRUE(Find<QCheckBox>(d, C::AutoRepair)->isChecked());
    EXPECT_TRUE(Find(d, C::RetryEdit)->isEnabled());

    Click(Find(d, C::TwoPlane));
    EXPECT_TRUE(Find<QCheckBox>(d, C::TwoPlane)->isChecked());
    // Two-plane takes the check mark away as well as disabling the box, so no hidden choice is
    // left behind. The retry field and ReCheck are disabled with it.
    EXPECT_FALSE(Find<QCheckBox>(d, C::AutoRepair)->isChecked());
    EXPECT_FALSE(Find(d, C::AutoRepair)->isEnabled());
    EXPECT_FALSE(Find(d, C::RetryEdit)->isEnabled());
    EXPECT_FALSE(Find(d, C::ReCheck)->isEnabled());
    // Still the one message from the CD-ROM step: the bar and two-plane adjust the other controls
    // without a prompt.
    EXPECT_EQ(st.prompt.messages.size(), 1u);
}

TEST_F(ConfigDialogWidgets, FieldsAndTheSizeFocus)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    auto* vid = Find<QLineEdit>(d, C::VidEdit);
    // The field takes hex digits and stops at four: x, z and G are dropped, 1, 2, 3 and 4 fill it,
    // and the 5 no longer fits.
    test::TypeInto(vid, "12xz3G45");
    EXPECT_EQ(vid->text(), "1234");
    // The model follows the typing at once, without waiting for OK.
    EXPECT_EQ(dialog->Model().Text(C::VidEdit), "1234");

    Click(Find(d, C::Partition2Secure));
    auto* size1 = Find<QLineEdit>(d, C::Size1Edit);
    auto* size2 = Find<QLineEdit>(d, C::Size2Edit);
    dialog->activateWindow();
    // The size fields react to focus, which Qt gives to a widget only in an active window. Without
    // one the checks below would mean nothing, so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    Click(size1);
    test::TypeInto(size1, "100");
    // Just one of the two sizes can be given: entering the second field empties the 100 in the
    // first, and going back empties the 200 in the same way.
    Click(size2);
    EXPECT_EQ(size1->text(), "");
    test::TypeInto(size2, "200");
    Click(size1);
    EXPECT_EQ(size2->text(), "");
    EXPECT_TRUE(Find(d, C::PasswordEdit)->isEnabled());

    // The answer stands for the user's choice and must be in place before the click that asks for
    // it.
    files.answers = {"/images/boot.iso"};
    Click(Find(d, C::Partition1Cdrom));
    Click(Find(d, C::IsoBrowse));
    EXPECT_EQ(Find<QLineEdit>(d, C::IsoEdit)->text(), "/images/boot.iso");
    // The record joins the kind of request, the title, the suggested name and the filter with
    // bars.
    EXPECT_EQ(files.asked.back(), "open|Load ISO File ...|CDROM.iso|*.iso");
    files.answers = {"/data/folder"};
    Click(Find(d, C::PostCopy1));
    Click(Find(d, C::PostCopyBrowse1));
    EXPECT_EQ(Find<QLineEdit>(d, C::PostCopyPath1)->text(), "/data/folder");
}

TEST_F(ConfigDialogWidgets, OkSavesOntoTheStationFileWhatTheDialogShows)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    test::Choose(Find<QComboBox>(d, C::FlashList), 3);
    // Choosing the flash also sets the number of chip enables, which the test did not touch.
    EXPECT_EQ(Find<QComboBox>(d, C::CeList)->currentText(), "4-CE");
    test::Choose(Find<QComboBox>(d, C::MethodList), 10);
    test::TypeInto(Find<QLineEdit>(d, C::VendorEdit), "ACME");
    test::TypeInto(Find<QLineEdit>(d, C::ProductEdit), "Stick");
    Click(Find(d, C::AutoDiskSize));
    test::TypeInto(Find<QLineEdit>(d, C::Bin2Edit), "3800");
    // The CD-ROM is chosen before its image and size are typed, and the secure area before its
    // password, because those fields depend on the choice.
    Click(Find(d, C::Partition1Cdrom));
    test::TypeInto(Find<QLineEdit>(d, C::IsoEdit), "cd.iso");
    test::TypeInto(Find<QLineEdit>(d, C::CdSizeEdit), "1");
    Click(Find(d, C::Partition2Secure));
    test::TypeInto(Find<QLineEdit>(d, C::PasswordEdit), "area-pw");
    // End moves the bar to its maximum, which must reach the file as 100.
    QTest::keyClick(Find<QSlider>(d, C::RwTestBar), Qt::Key_End);

    Click(Find(d, C::Ok));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The first message is read only when this check fails, and then there is one.
    EXPECT_TRUE(st.prompt.messages.empty()) << st.prompt.messages[0];
    // The file holds a converted number, not the typed text: the 1 in the CD size field becomes
    // 2048. The fallback of -1 makes a missing key fail the check.
    EXPECT_EQ(GetProfileInt(st.paths.StationFile, "CurrentSetting", "CDROM_ForceSize", -1), 2048);
    EXPECT_EQ(GetProfileInt(st.paths.StationFile, "CurrentSetting", "ReadWriteTest", -1), 100);
    // The accepted dialog is closed but still exists, so its widgets can be compared with those of
    // a new one.
    ExpectReopenedTheSame(*dialog, st.paths.StationFile);
}

TEST_F(ConfigDialogWidgets, OkRefusesACdromWithoutItsImage)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    // The whole text is kept, so that any write during the refused OK would show.
    const std::string before = st.StationFileText();
    Click(Find(d, C::Partition1Cdrom));
    // Blanks alone count as no path, though the field is not empty.
    test::TypeInto(Find<QLineEdit>(d, C::IsoEdit), "  ");
    Click(Find(d, C::Ok));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(st.prompt.messages, std::vector<std::string>{"You have not input the ISO file path !"});
    EXPECT_EQ(st.StationFileText(), before);
    // The refusal leaves the typed blanks in place and does not tidy the field.
    EXPECT_EQ(Find<QLineEdit>(d, C::IsoEdit)->text(), "  ");
}

TEST_F(ConfigDialogWidgets, SaveToANewFileAndToAnExistingOneThenLoad)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    test::Choose(Find<QComboBox>(d, C::TypeList), 3);
    test::TypeInto(Find<QLineEdit>(d, C::VendorEdit), "FIRST");
    // The name has no ending and is in small letters; the file is expected as LINE7.INI, so the
    // dialog adds the ending and changes the case.
    files.answers = {QString::fromStdString((st.dir / "line7").string())};
    Click(Find(d, C::Save));
    EXPECT_EQ(files.asked.back(), "save|Save all setting to file ...|Sorting.ini|*.ini");
    const auto exported = st.dir / "LINE7.INI";
    ASSERT_TRUE(std::filesystem::exists(exported));
    // The file did not exist before, so there was nothing to ask about.
    EXPECT_TRUE(st.prompt.questions.empty());
    EXPECT_TRUE(dialog->isVisible());  // Save keeps the dialog open
    ExpectReopenedTheSame(*dialog, exported);

    // The same name again: the question, and Yes replaces the file.
    test::TypeInto(Find<QLineEdit>(d, C::VendorEdit), "SECOND");
    // A second control is changed as well, so the replaced file must follow more than the vendor
    // name.
    Click(Find(d, C::MaxDiskSize));
    files.answers = {QString::fromStdString(exported.string())};
    Click(Find(d, C::Save));
    EXPECT_EQ(st.prompt.questions, std::vector<std::string>{"File exist, do you want to OVER-WRITE it ?"});
    EXPECT_EQ(GetProfileString(exported, "CurrentSetting", "VendorName", "", 9), "SECOND");
    ExpectReopenedTheSame(*dialog, exported);

    // Load the first file back into a fresh dialog.
    const auto first = st.dir.Write("first.ini", "[CurrentSetting]\r\nVendorName=LOADED\r\nFlashTypeIndex=6\r\n"
                                                 "Partition-2=2\r\nPartition-2-Size=16\r\n");
    files.answers = {QString::fromStdString(first.string())};
    // The open dialog itself takes the file, so loading must replace what it shows: the vendor
    // goes from SECOND to LOADED and the scan type from 3 to 6.
    Click(Find(d, C::Load));
    EXPECT_EQ(files.asked.back(), "open|Load all setting from file ...|Sorting.ini|*.ini");
    EXPECT_EQ(Find<QLineEdit>(d, C::VendorEdit)->text(), "LOADED");
    // Scan type 6 disables the vendor field, yet the loaded text is still shown in it.
    EXPECT_FALSE(Find(d, C::VendorEdit)->isEnabled());
    EXPECT_EQ(Find<QComboBox>(d, C::TypeList)->currentIndex(), 6);
    EXPECT_EQ(Find<QLineEdit>(d, C::Size2Edit)->text(), "16");
    // The 2 stored under Partition-2 selects the secure area as the second unit.
    EXPECT_TRUE(Find<QRadioButton>(d, C::Partition2Secure)->isChecked());
    // A cancelled choice changes nothing.
    Click(Find(d, C::Load));
    // The one scripted answer went to the first Load, so the second got no path.
    EXPECT_EQ(Find<QLineEdit>(d, C::VendorEdit)->text(), "LOADED");
}

class ConfigDialogLocked : public ConfigDialogWidgets {
protected:
    // This text replaces the fixture's default settings, it does not add to them.
    ConfigDialogLocked() : ConfigDialogWidgets("EnableConfigPassword=1\r\nConfigPassword=line-7\r\n") {}
};

TEST_F(ConfigDialogLocked, ChangePasswordThenOk)
{
    auto dialog = Open();
    QWidget* d = dialog.get();
    // The button is enabled because the settings switch the configuration password on. Without it
    // the rest cannot run, so the test stops here.
    ASSERT_TRUE(Find(d, C::ChangePassword)->isEnabled());
    // A wrong old password: the message, the dialog stays open with what was typed.
    bool sawWrong = false;
    // Set up before the click that opens the password dialog, because these steps run while that
    // click is still being handled. `sawWrong` also proves that they ran.
    test::WhenShown<ui::ChangePasswordDialog>([&](ui::ChangePasswordDialog* change) {
        QTest::keyClicks(change->OldField(), "guess");
        QTest::keyClicks(change->NewField(), "line-8");
        QTest::keyClicks(change->ConfirmationField(), "line-8");
        Click(change->OkButton());
        // Taken right after the refused OK, before the correction changes the field.
        sawWrong = change->isVisible() && change->OldField()->text() == "guess";
        EXPECT_EQ(change->OldField()->echoMode(), QLineEdit::Password);
        // Corrected, it closes.
        change->OldField()->clear();
        // Just the old password is typed again; the new one and its confirmation must have
        // survived the refusal.
        QTest::keyClicks(change->OldField(), "line-7");
        Click(change->OkButton());
    });
    Click(Find(d, C::ChangePassword));
    EXPECT_TRUE(sawWrong);
    EXPECT_EQ(st.prompt.messages, std::vector<std::string>{"Old password is not is not correct !"});
    // The new password is at first held in memory alone. The file keeps "line-7" until OK in the
    // main dialog writes it, so both are checked before that click.
    EXPECT_EQ(st.values.settings.ConfigPassword, "line-8");
    EXPECT_EQ(GetProfileString(st.paths.StationFile, "CurrentSetting", "ConfigPassword", "", 20), "line-7");
    Click(Find(d, C::Ok));
    EXPECT_EQ(GetProfileString(st.paths.StationFile, "CurrentSetting", "ConfigPassword", "", 20), "line-8");
    ExpectReopenedTheSame(*dialog, st.paths.StationFile);
}

} // namespace
} // namespace velmira
