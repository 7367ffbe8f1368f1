// The Eject button on fake disks, and the clean-up's rotating progress lines.

#include "station_model_fixture.h"

#include <QCoreApplication>

namespace velmira::test {
namespace {

// The fast clock lets the pauses between eject attempts pass quickly. It is set for the whole
// process, so TearDown has to take it away again or later tests would run on it.
class StationEjectTest : public StationModelTest {
protected:
    void SetUp() override { SetStationClock(std::make_shared<ScaledClock>(1000.0)); }
    void TearDown() override { SetStationClock(nullptr); }
};

// Three disks sit in slots 0 to 2 and D refuses each time. That makes 1 + 3 + 1 = 5 requests, in
// slot order, with the tries for D at least 200 ms apart by the recorded times.
TEST_F(StationEjectTest, EveryDiskLeavesButOneThatIsHeldIsTriedThreeTimesAndLeft)
{
    PlugDisk('C', 0x110);
    PlugDisk('D', 0x210);
    PlugDisk('E', 0x310);
    tree_.VetoEject('D', "process 4242 (bash) using /media/op/DISK/a.txt");
    MakeModel();
    model_->StartupScanTick();
    ASSERT_TRUE(model_->Buttons().eject);

    std::vector<WindowButtons> buttonsSeen;
    std::vector<Rgb> colourSeen;
    // PressEject returns when the work is over, so the state during it can only be caught from
    // inside a request. The letter gives the slot: 'D' - 'C' is 1.
    tree_.onEjectRequest = [&](char letter) {
        buttonsSeen.push_back(model_->Buttons());
        colourSeen.push_back(Lines(letter - 'C').statusTextColour);
    };
    model_->PressEject();

    const auto requests = tree_.EjectRequests();
    // Has to stop the test on failure, as the lines below index up to requests[4].
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].letter, 'C');
    EXPECT_EQ(requests[1].letter, 'D');
    EXPECT_EQ(requests[2].letter, 'D');
    EXPECT_EQ(requests[3].letter, 'D');
    EXPECT_EQ(requests[4].letter, 'E') << "slot order; a held disk does not stop the others";
    EXPECT_GE(requests[2].atMs - requests[1].atMs, 200u);
    EXPECT_GE(requests[3].atMs - requests[2].atMs, 200u);
    for (const WindowButtons& b : buttonsSeen) {
        EXPECT_FALSE(b.start || b.setup || b.portAlignment || b.eject || b.clean || b.quit);
        EXPECT_TRUE(b.stop);
    }
    EXPECT_EQ(colourSeen[0], (Rgb{100, 250, 250}));

    // The held disk says who held it, stays open and can be produced or ejected again.
    EXPECT_EQ(Lines(1).statusText, "Eject refused by process 4242 (bash) using /media/op/DISK/a.txt");
    EXPECT_EQ(Lines(1).statusTextColour, slotcolours::kRefusedRed);
    EXPECT_NE(Job(1).Log->Text().find("   ### Error: Eject refused by process 4242"), std::string::npos);
    EXPECT_NE(model_->Discovery().SlotDevice(1), kNoDevice);
    // Checked before it is dereferenced: a slot where nothing was tried holds no result, as slot 3
    // shows below.
    ASSERT_TRUE(model_->LastEject()[1]);
    EXPECT_EQ(model_->LastEject()[1]->outcome, SlotEject::Outcome::Refused);
    EXPECT_EQ(model_->LastEject()[1]->tries.attempts, 3);
    EXPECT_EQ(model_->LastEject()[0]->outcome, SlotEject::Outcome::Ejected);
    EXPECT_FALSE(model_->LastEject()[3]) << "no disk, nothing tried";

    // The ejected slots' removal notices, served while Eject works, empty them.
    EXPECT_EQ(model_->Discovery().SlotDevice(0), kNoDevice);
    const WindowButtons after = model_->Buttons();
    EXPECT_TRUE(after.setup && after.portAlignment && after.quit);
    EXPECT_TRUE(after.start && after.eject && after.clean) << "the held disk is still there";
    // Serves what is still queued before the jobs and their lines are read. The discovery and
    // button checks above hold without it.
    QCoreApplication::processEvents();
    EXPECT_EQ(Job(0).Device, kNoDevice);
    EXPECT_EQ(Job(2).Device, kNoDevice);
    EXPECT_EQ(Lines(0).summaryImage, kImageNone);
    EXPECT_EQ(Lines(2).summaryText[0], "");
    EXPECT_EQ(model_->Discovery().DeviceCount(), 1);
    // The handles of C and E are closed; the one left open belongs to the held disk D.
    EXPECT_EQ(tree_.OpenCount(), 1);
}

// C refuses once and then goes, which accounts for both requests; D is unplugged after the scan
// and gets none. With no disk left, the buttons that need one are off while Setup and Quit stay
// on.
TEST_F(StationEjectTest, ADiskLetGoOnTheSecondAttemptIsEjectedAndAllButtonsFollowTheDiskCount)
{
    PlugDisk('C', 0x110);
    PlugDisk('D', 0x210);
    tree_.VetoEject('C', "Explorer.EXE", 1);
    MakeModel();
    model_->StartupScanTick();
    // A disk the system no longer knows gives no number: it is skipped, its handle closed.
    tree_.Unplug('D');
    model_->EjectAll();
    EXPECT_EQ(tree_.EjectRequests().size(), 2u);
    EXPECT_EQ(model_->LastEject()[0]->outcome, SlotEject::Outcome::Ejected);
    EXPECT_EQ(model_->LastEject()[0]->tries.attempts, 2);
    EXPECT_EQ(model_->LastEject()[1]->outcome, SlotEject::Outcome::NoNumber);
    EXPECT_EQ(tree_.OpenCount(), 0);
    EXPECT_FALSE(model_->Buttons().start || model_->Buttons().eject || model_->Buttons().clean);
    EXPECT_TRUE(model_->Buttons().setup && model_->Buttons().quit);
}

// A disk is present, so it is auto start that turns the button off. The press must then do
// nothing: not a single request may reach the tree.
TEST_F(StationEjectTest, EjectIsRefusedWhileItsButtonIsDisabled)
{
    PlugDisk('C', 0x110);
    MakeModel();
    model_->StartupScanTick();
    model_->SetAutoStart(true);
    model_->PressEject();
    EXPECT_TRUE(tree_.EjectRequests().empty());
}

TEST_F(StationModelTest, CleanupLinesRotateOverTheSixteenStatusLines)
{
    MakeModel();
    station_.Board().SetProgressBar(7, true, Rgb{0, 200, 0});
    for (int n = 0; n < 40; ++n)
        model_->ShowCleanupLine("A" + std::to_string(n));
    EXPECT_EQ(model_->CleanupLineIndex(), 8) << "40 lines: twice round and a half";
    EXPECT_EQ(Lines(7).statusText, "A39");
    EXPECT_EQ(Lines(8).statusText, "A24");
    EXPECT_EQ(Lines(0).statusText, "A32");
    EXPECT_EQ(Lines(7).statusTextColour, (Rgb{0, 0, 200}));
    EXPECT_EQ(Lines(7).statusBackground, colours::kWindow);
    EXPECT_FALSE(Lines(7).barVisible);
}

TEST_F(StationModelTest, SlotInformationNamesTheDiskAsTheSystemDoes)
{
    PlugDisk('C', 0x110);
    MakeModel();
    EXPECT_EQ(model_->SlotDiskText(0), "C: = fake:C (Velmira Disk)");
    EXPECT_EQ(model_->SlotDiskText(1), "");
    // Only letter and path are filled in, and the text then ends after the path, without the name
    // in brackets that the plugged disk has.
    RemovableDisk linux;
    linux.letter = 'D';
    linux.nodePath = "/dev/sdaa";
    EXPECT_EQ(DiskNameText(linux), "D: = /dev/sdaa");
}

} // namespace
} // namespace velmira::test
