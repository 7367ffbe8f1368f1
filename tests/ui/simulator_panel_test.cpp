// The simulator panel's actions on the bus the window's station runs on.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "ui/controls/list_ctrl_ex.h"
#include "ui/window/simulator_panel.h"
#include "ui/window/slot_pair_view.h"
#include "window_rig.h"

namespace velmira::test {
namespace {

int FaultIndex(const std::string& start)
{
    const auto& faults = ui::SimFaults();
    for (std::size_t i = 0; i < faults.size(); ++i)
        if (faults[i].name.rfind(start, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

TEST(SimulatorPanelTest, PlugUnplugAndFaultsReachTheStation)
{
    WindowRig rig(2);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::SimulatorPanel panel(rig.bus, DefaultDataDir() / "sim");
    ASSERT_GT(panel.ModelBox()->count(), 1) << "the shipped models are offered";

    // Through the panel's own widgets: unplug port 2, and its slot empties.
    panel.PortBox()->setValue(2);
    QTest::mouseClick(panel.UnplugButton(), Qt::LeftButton);
    EXPECT_EQ(rig.bus->DiskAt(2), nullptr);
    ASSERT_TRUE(ServeUntil([&] { return rig.Model().Discovery().DeviceCount() == 1; }));
    EXPECT_FALSE(panel.UnplugDisk(2));
    EXPECT_TRUE(panel.Message().contains(QStringLiteral("holds no disk")));

    // A taken port is refused; a free one takes a disk of the chosen model.
    EXPECT_FALSE(panel.PlugDisk(1, 0, 0));
    const int model = panel.ModelBox()->findText(QStringLiteral("samsung-slc-512m"));
    ASSERT_GE(model, 0);
    ASSERT_TRUE(panel.PlugDisk(2, model, 0));
    EXPECT_EQ(rig.bus->DiskAt(2)->Model().name, "samsung-slc-512m");
    ASSERT_TRUE(ServeUntil([&] { return rig.Model().Discovery().DeviceCount() == 2 && !rig.Model().AnySlotSettling(); }));

    // Faults a working disk can take are given at once; the others only at plug time.
    EXPECT_FALSE(panel.InjectFault(1, FaultIndex("Many factory bad blocks")));
    EXPECT_TRUE(panel.Message().contains(QStringLiteral("when it is plugged in")));
    EXPECT_TRUE(panel.InjectFault(1, FaultIndex("Unsupported controller")));
    EXPECT_EQ(rig.bus->DiskAt(1)->FirmwareByte(), 0xA8);
    EXPECT_TRUE(panel.InjectFault(2, FaultIndex("Write errors")));
    QTest::mouseClick(rig.window->StartButton(), Qt::LeftButton);
    for (int slot : {0, 1})
        EXPECT_NE(rig.Runtime().Job(slot).ResultCode, kResultPassed) << slot;
}

} // namespace
} // namespace velmira::test
