// The list clicks of the main window: a double click on a status line shows the slot's
// log in the Test Result dialog, whose Save writes a report by the station's rules; a
// single click on a summary line shows the slot information.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QAbstractItemView>
#include <QTest>

#include <fstream>
#include <sstream>

#include "ui/controls/list_ctrl_ex.h"
#include "ui/controls/summary_list_ctrl.h"
#include "ui/window/slot_pair_view.h"
#include "ui/window/test_result_dialog.h"
#include "window_rig.h"

namespace velmira::test {
namespace {

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void ClickLine(QAbstractItemView* list, int line, bool twice)
{
    const QPoint at = list->visualRect(list->model()->index(line, list->model()->columnCount() - 1)).center();
    // A double click comes after the press of its first click, as from a real mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

TEST(SlotDialogsTest, StatusLineDoubleClickShowsTheLogAndSaveWritesItByTheRules)
{
    WindowRig rig(0);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    // Slot 3 of the screen (index 2) has a log; its bytes go out as they stand.
    const std::string log = "Date : 2026-12-18 09:05:07\r\n   Step one\r\n   >>> caf\xE9 <<<\r\n";
    rig.Runtime().Job(2).Log->Append(log);

    std::filesystem::create_directories(rig.work / "reports");
    struct Save {
        QString chosen;
        std::filesystem::path written;  // empty: nothing may be written
    };
    const std::vector<Save> saves{
        {QString::fromStdString((rig.work / "reports" / "report").string()), rig.work / "reports" / "REPORT.TXT"},
        {QString::fromStdString((rig.work / "reports" / "Lot7.txt").string()), rig.work / "reports" / "LOT7.TXT"},
        {QString::fromStdString((rig.work / "no-such-folder" / "x.txt").string()), {}},
        {QString(), {}},  // cancelled
    };
    int shown = 0;
    std::vector<QString> proposed;
    w.onDialog = [&](ui::TestResultDialog& dialog) {
        ++shown;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Slot-3: Test Result ... ..."));
        EXPECT_EQ(dialog.TextField()->toPlainText(),
                  QString::fromUtf8("Date : 2026-12-18 09:05:07\n   Step one\n   >>> caf\u00E9 <<<\n"));
        dialog.SetFolder(QString::fromStdString(rig.work.path().string()));
        std::tm when{};
        when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 18, when.tm_hour = 9, when.tm_min = 5, when.tm_sec = 7;
        when.tm_isdst = -1;
        const std::time_t now = std::mktime(&when);
        dialog.SetNow([now] { return now; });
        for (const Save& save : saves) {
            dialog.SetChooser([&](QWidget*, const QString& title, const QString& offered, const QString&) {
                EXPECT_EQ(title, QStringLiteral("Save the report message to file ... "));
                proposed.push_back(offered);
                return save.chosen;
            });
            QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open after Save";
            if (save.written.empty()) {
                EXPECT_TRUE(dialog.LastSaved().isEmpty() || dialog.LastSaved().endsWith(QStringLiteral("LOT7.TXT")));
            } else {
                EXPECT_EQ(dialog.LastSaved().toStdString(), save.written.string());
                EXPECT_EQ(FileBytes(save.written), log);
            }
        }
        QTest::mouseClick(dialog.ExitButton(), Qt::LeftButton);
    };
    ClickLine(w.Pair(0)->Status(), 2, true);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(proposed.size(), saves.size());
    EXPECT_EQ(proposed[0].toStdString(), (rig.work / "261218090507-2.txt").string());
    EXPECT_FALSE(std::filesystem::exists(rig.work / "no-such-folder"));

    // A slot without a log shows nothing.
    ClickLine(w.Pair(0)->Status(), 1, true);
    EXPECT_EQ(shown, 1);
}

TEST(SlotDialogsTest, SummaryClickShowsTheSlotInformationUnlessAutoStartIsTicked)
{
    WindowRig rig(2);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    std::vector<std::string> texts;
    w.onDialog = [&](ui::TestResultDialog& dialog) {
        texts.push_back(dialog.TextField()->toPlainText().toStdString());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Slot-2: Test Result ... ..."));
        dialog.accept();
    };
    ClickLine(w.Pair(0)->Summary(), 1, false);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Flash ID=EC-D3-51-95-58"), std::string::npos) << texts[0];
    EXPECT_EQ(rig.Model().Buttons().focus, Focus::Start);
    EXPECT_TRUE(w.StartButton()->isEnabled() && w.StopButton()->isEnabled() && w.SetupButton()->isEnabled());

    // An empty slot and a ticked Auto START show nothing; the latter moves the focus to the box.
    ClickLine(w.Pair(0)->Summary(), 3, false);
    EXPECT_EQ(texts.size(), 1u);
    w.AutoStartBox()->setChecked(true);
    ClickLine(w.Pair(0)->Summary(), 1, false);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(rig.Model().Buttons().focus, Focus::AutoStart);
}

} // namespace
} // namespace velmira::test
