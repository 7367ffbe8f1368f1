/*
 * Drives a StationModel by hand on a fake device tree: volume notices and timer ticks are called
 * directly, and the slot lines, job records, buttons and stored port keys are checked after them.
 * A disk plugged before MakeModel is met by the start-up scan; one plugged later needs
 * OnVolumeArrival and then ArrivalTick until its settle count reaches zero. For a removal the tree
 * changes first and the notice follows. Jobs are either faked by setting a slot's running flag or
 * really launched on a speeded-up station clock, which the test puts back with
 * SetStationClock(nullptr).
 */
#include "station_model_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "app/serve_events.h"
#include "results/error_texts.h"

namespace velmira::test {
namespace {

// Text colour expected on both the summary and the status line of a disk that passed the start-up
// scan.
const Rgb kGreenText{0, 150, 0};

TEST_F(StationModelTest, StartupSequenceTexts)
{
    MakeModel();
    EXPECT_EQ(model_->VersionTextValue(), "3.102  (2010.01.11) (Linux)");
    EXPECT_EQ(model_->Title(), "USB Flash Sorting and Mass Production Utility, Ver 3.102  (2010.01.11) (Linux)");
    EXPECT_EQ(station_.Context().versionText, model_->VersionTextValue()) << "the jobs log the same text";
    // The idle colour of the clock; while a job runs the background is {0, 0, 150} instead.
    EXPECT_EQ(model_->Clock().background, (Rgb{50, 200, 150}));
    // The time of day differs from run to run, so only its shape is checked: five characters with
    // the colon at index 2, as in 12:34.
    EXPECT_EQ(model_->Clock().text.size(), 5u);
    EXPECT_EQ(model_->Clock().text[2], ':');
    // No disks: Start, Eject and Clean disabled.
    EXPECT_FALSE(model_->Buttons().start);
    EXPECT_FALSE(model_->Buttons().eject);
    EXPECT_FALSE(model_->Buttons().clean);
    EXPECT_TRUE(model_->Buttons().setup);
    EXPECT_TRUE(prompts_.said.empty());
}

// One disk is met by the start-up scan and the other by a later arrival, because both paths can
// run into the missing right and they must share a single prompt.
TEST_F(StationModelTest, MissingRightToSendVendorCommandsIsSaidOnceNotAsAFlashError)
{
    tree_.accessProblem = "This station may not send vendor commands to the disks.";
    PlugDisk('C', 0x110).statusFails = true;  // FF 02 refused: no controller byte
    MakeModel();
    model_->StartupScanTick();
    PlugDisk('D', 0x210).statusFails = true;
    model_->OnVolumeArrival(LetterBit('D'));
    // The settle count starts at 8, so eight ticks bring it to zero and slot 1 has its final text.
    for (int i = 0; i < 8; ++i)
        model_->ArrivalTick();
    // The whole list is compared, so a second prompt caused by disk D would fail here even with
    // the same text.
    EXPECT_EQ(prompts_.said, std::vector<std::string>{tree_.accessProblem});
    EXPECT_EQ(model_->AccessProblem(), tree_.accessProblem);
    for (int slot : {0, 1}) {
        EXPECT_EQ(Lines(slot).summaryText[1], "No right to send vendor commands") << slot;
        EXPECT_NE(Lines(slot).statusText, ErrorTexts::DefaultText(1)) << "not a flash error";
    }
}

TEST_F(StationModelTest, StartupScanShowsEachSlotsVerdict)
{
    PlugDisk('C', 0x110);                           // slot 0: catalogued, selected flash
    // The third argument is the controller's firmware byte. Disks plugged without it report 0xA6,
    // as the arrival tests read back.
    PlugDisk('D', 0x210, 0x92);                     // slot 1: an older controller
    FakeDisk& eight = PlugDisk('E', 0x310);         // slot 2: eight chips, 16 GB
    // All the chip ids are filled in, and that is what makes the scan count eight chips in
    // Job(2).CECount.
    for (auto& id : eight.ids)
        id = kSamsungSlc;
    // Capacity is in 512-byte sectors, 2048 to the MB: 16 * 1024 MB * 2048 = 33554432 sectors,
    // shown as 16.00 GB. The 2048 MB of slot 0 is still shown in MB.
    eight.capacity = 16 * 1024 * 2048;
    PlugDisk('F', 0x410).ids[0] = kHynixMlc;        // slot 3: not in the catalogue
    MakeModel();
    EXPECT_TRUE(model_->Buttons().start);
    model_->StartupScanTick();

    SlotLines c = Lines(0);
    // The start-up scan writes the letter with a leading space, while an arrival writes it without
    // one ("G:").
    EXPECT_EQ(c.summaryText[0], " C:");
    EXPECT_EQ(c.summaryText[1], "K9K8G08U0A");
    EXPECT_EQ(c.summaryImage, kImageInWork);
    EXPECT_EQ(c.statusText, ">>> Disk is formatted, DiskSize=2048 MB <<<");
    EXPECT_EQ(c.statusTextColour, kGreenText);
    EXPECT_EQ(c.summaryTextColour, kGreenText);
    EXPECT_EQ(Job(0).ResultCode, kResultPassed);
    EXPECT_EQ(Job(0).Device, FakeDeviceTree::HandleOf('C'));
    EXPECT_EQ(Job(0).PageKB, 2);
    EXPECT_EQ(Job(0).BlockKB, 128);
    EXPECT_EQ(Job(0).MPDigits, (std::array<uint8_t, 3>{1, 2, 3}));

    SlotLines d = Lines(1);
    EXPECT_EQ(d.summaryText[1], "Q9R716 <92>");
    EXPECT_EQ(d.summaryImage, kImageFailed);
    EXPECT_EQ(d.statusText, ErrorTexts::DefaultText(6));
    EXPECT_EQ(d.summaryTextColour, (Rgb{200, 0, 0}));
    // The controller is judged before the flash, so this code differs from slot 3's, where the
    // controller is fine and only the flash is refused.
    EXPECT_EQ(Job(1).ResultCode, kResultNotSupported);
    EXPECT_EQ(Count('D', {0xFF, 0x03, 0x68}), 0) << "a refused controller is not asked for its flash";

    EXPECT_EQ(Job(2).CECount, 8);
    EXPECT_EQ(Count('E', {0xFF, 0x40, 0x00, 0x00}), 1) << "eight chips: Force-CE off";
    EXPECT_EQ(Count('E', {0xFF, 0x03, 0x68}), 2) << "and a second flash check";
    EXPECT_EQ(Lines(2).statusText, ">>> Disk is formatted, DiskSize=16.00 GB <<<");

    EXPECT_EQ(Job(3).ResultCode, kResultFlashNotFound) << "not the selected flash: refused for production";
    // Without a catalogue entry the line describes the flash by maker, density and cell type in
    // place of a part number, and it is shown although the disk is refused.
    EXPECT_EQ(Lines(3).summaryText[1], "Hynix  4Gb LB-MLC");
    EXPECT_EQ(Lines(4).summaryImage, kImageNone);
}

// Covers the places that would send the routine: the start-up scan with its capacity retry on disk
// C, and an arrival on disk D.
TEST_F(StationModelTest, WithoutTheForceCeRoutineNoPageOfZerosIsSent)
{
    station_.SetForceCeRoutine({}, "routine-force-ce.bin is missing");
    // Station time runs 1000 times faster, so waits inside the scan cost little real time.
    SetStationClock(std::make_shared<ScaledClock>(1000.0));
    FakeDisk& eight = PlugDisk('C', 0x110);
    for (auto& id : eight.ids)
        id = kSamsungSlc;
    eight.capacity = 0;  // the start-up scan's capacity retry would send one as well
    MakeModel();
    model_->StartupScanTick();
    // The second disk gets the same eight ids, so the arrival path faces the same eight-chip case
    // as the scan did.
    PlugDisk('D', 0x210).ids = eight.ids;
    model_->OnVolumeArrival(LetterBit('D'));
    for (int tick = 0; tick < kSettleTicks; ++tick)
        model_->ArrivalTick();
    // Both disks must first be seen as eight-chip disks; otherwise the zero counts below would
    // hold simply because the routine was not called for.
    EXPECT_EQ(Job(0).CECount, 8);
    EXPECT_EQ(Job(1).CECount, 8);
    EXPECT_EQ(Count('C', {0xFF, 0x40}), 0);
    EXPECT_EQ(Count('D', {0xFF, 0x40}), 0);
    SetStationClock(nullptr);
}

TEST_F(StationModelTest, MissingCatalogueWithASelectedFlashRefusesEveryFlash)
{
    // The file has to be gone before MakeModel builds the model that uses the catalogue.
    std::filesystem::remove(dir_ / "FlashList.ini");
    PlugDisk('C', 0x110);
    MakeModel();
    model_->StartupScanTick();
    EXPECT_EQ(Job(0).ResultCode, kResultFlashNotFound);
    // The same chip reads K9K8G08U0A when the catalogue is there; without it the name is put
    // together from the flash's properties.
    EXPECT_EQ(Lines(0).summaryText[1], "Samsung 8Gb LB-SLC");
    // With index 0 the same flash is accepted. The model is not rebuilt, so the pass also shows
    // that a scan goes by the current setting.
    settings_.FlashIndex = 0;
    model_->StartupScanTick();
    EXPECT_EQ(Job(0).ResultCode, kResultPassed);
}

// Follows the settle count from 8 to 0: six ticks show 7 down to 2 dots, the seventh shows the
// flash line, the eighth the verdict, and a ninth is given before Start is expected back.
TEST_F(StationModelTest, ArrivalCountsDownThenShowsTheFlashThenIsReady)
{
    MakeModel();
    PlugDisk('G', 0x510);
    model_->OnVolumeArrival(LetterBit('G'));
    EXPECT_EQ(Lines(0).summaryText[0], "G:");
    EXPECT_EQ(Lines(0).summaryImage, kImageInWork);
    EXPECT_EQ(Job(0).SettleCount, 8);
    EXPECT_EQ(Job(0).DriveLetter, 'G');
    EXPECT_EQ(Job(0).FirmwareVersion, 0xA6);
    // The port is stored as decimal text: 0x510 is 1296.
    EXPECT_EQ(ports_.keys["Port-0"], "1296");

    for (int dots = 7; dots >= 2; --dots) {
        model_->ArrivalTick();
        EXPECT_EQ(Lines(0).statusText, "Wait Driver Ready" + std::string(dots, '.'));
        EXPECT_EQ(Lines(0).statusTextColour, (Rgb{100, 50, 200}));
        EXPECT_FALSE(model_->Buttons().start) << "settling: the buttons wait";
    }
    model_->ArrivalTick();  // the flash line, 7 ticks after arrival
    EXPECT_EQ(Lines(0).statusText, "EC-D3-51-95-58(8192 x 1)");
    EXPECT_EQ(Lines(0).summaryText[1], "K9K8G08U0A");
    EXPECT_EQ(Job(0).DiskSizeMB, 2048);
    model_->ArrivalTick();  // settled
    EXPECT_EQ(Job(0).SettleCount, 0);
    EXPECT_EQ(Lines(0).statusText, ">>> Disk is formatted, DiskSize=2048 MB <<<");
    // Auto START was not ticked, so a settled disk waits for the operator.
    EXPECT_FALSE(station_.Flags().IsRunning(0)) << "no automatic start";
    model_->ArrivalTick();
    EXPECT_TRUE(model_->Buttons().start) << "nothing settling any more";
}

// Auto START is on, so a second unit wrongly taken for a disk of its own could also lead to a
// second job on the same hardware.
TEST_F(StationModelTest, TheSecondUnitOfADiskTakesNoSlot)
{
    MakeModel();
    model_->SetAutoStart(true);
    // A disk with a CD-ROM and a public unit: two letters on one port.
    PlugDisk('G', 0x510);
    // The same port number as G is what marks H as another unit of that disk.
    PlugDisk('H', 0x510);
    // Both letters come in one notice; the slot keeps the first of them, G.
    model_->OnVolumeArrival(LetterBit('G') | LetterBit('H'));
    EXPECT_EQ(Job(0).SettleCount, 8);
    EXPECT_EQ(Job(0).DriveLetter, 'G');
    EXPECT_EQ(Job(1).SettleCount, 0);
    EXPECT_EQ(Job(1).Device, kNoDevice);
    EXPECT_TRUE(Lines(1).summaryText[0].empty()) << Lines(1).summaryText[0];
    // Comparing the whole map shows that the port was stored once and that no Port-1 entry was
    // added.
    EXPECT_EQ(ports_.keys, (std::map<std::string, std::string>{{"Port-0", "1296"}}));
    model_->SetAutoStart(false);
}

TEST_F(StationModelTest, FailedFlashCheckStaysOnTheSlotUntilItsDiskLeaves)
{
    // A flash outside the catalogue, and a disk that gives no flash table at all; each
    // at the start-up scan and at a later arrival.
    struct Case {
        const char* what;
        bool atStartup;
        bool tableFails;
    };
    for (const Case c : {Case{"unknown flash, start-up", true, false}, Case{"no table, start-up", true, true},
                         Case{"unknown flash, arrival", false, false}, Case{"no table, arrival", false, true}}) {
        SCOPED_TRACE(c.what);
        // The previous case's model goes before the tree changes, so that it holds no device and
        // the next case starts with empty slots.
        model_.reset();
        tree_.Unplug('C');
        // Plugged before MakeModel, the disk is found by the scan. In the arrival cases the scan
        // runs on an empty tree and the disk comes afterwards.
        if (c.atStartup) {
            FakeDisk& disk = PlugDisk('C', 0x110);
            disk.ids[0] = kHynixMlc;
            disk.flashTableFails = c.tableFails;
        }
        MakeModel();
        model_->StartupScanTick();
        if (!c.atStartup) {
            FakeDisk& disk = PlugDisk('C', 0x110);
            disk.ids[0] = kHynixMlc;
            disk.flashTableFails = c.tableFails;
            model_->OnVolumeArrival(LetterBit('C'));
            for (int tick = 0; tick < kSettleTicks; ++tick)
                model_->ArrivalTick();
        }
        // The text is read, then a tick follows, three times over: later arrival ticks must not
        // replace the error with a countdown or the formatted-disk line.
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_EQ(Lines(0).statusText, ErrorTexts::DefaultText(1)) << "tick " << tick;
            EXPECT_EQ(Lines(0).summaryImage, kImageFailed);
            EXPECT_EQ(Lines(0).statusBackground, colours::kFailRed);
            model_->ArrivalTick();
        }
        // The two paths differ here: the scan records a result code, while an arrival shows the
        // same error but leaves the code at 0.
        EXPECT_EQ(Job(0).ResultCode, c.atStartup ? kResultFlashNotFound : 0);
        tree_.Unplug('C');
        model_->OnVolumeRemoval(LetterBit('C'));
        EXPECT_EQ(Lines(0).statusText, "");
        EXPECT_EQ(Lines(0).summaryImage, kImageNone);
    }
}

TEST_F(StationModelTest, ArrivalOfAnUnsupportedControllerIsRefusedWhenSettled)
{
    MakeModel();
    PlugDisk('C', 0x110, 0xB5);
    model_->OnVolumeArrival(LetterBit('C'));
    // Eight ticks take the settle count from 8 to 0, where the refusal is given.
    for (int i = 0; i < 8; ++i)
        model_->ArrivalTick();
    EXPECT_EQ(Lines(0).summaryText[1], "Q9R750 <B5>");
    EXPECT_EQ(Lines(0).statusText, ErrorTexts::DefaultText(6));
    EXPECT_EQ(Job(0).ResultCode, kResultNotSupported);
}

// No ticks are made here: a disk that cannot be opened gets its verdict in the arrival notice
// itself, and the settle count stays 0.
TEST_F(StationModelTest, ArrivingDiskThatCannotBeOpenedShowsErr6)
{
    MakeModel();
    PlugDisk('C', 0x110);
    tree_.FailOpen('C');
    model_->OnVolumeArrival(LetterBit('C'));
    EXPECT_EQ(Job(0).Device, kNoDevice);
    EXPECT_EQ(Job(0).ResultCode, kResultNotSupported);
    EXPECT_EQ(Job(0).SettleCount, 0);
    // With no open device there is no controller byte to build a name like "Q9R750 <B5>" from, so
    // a general name stands in.
    EXPECT_EQ(Lines(0).summaryText[1], "Velmira Disk");
    EXPECT_EQ(Lines(0).statusText, ErrorTexts::DefaultText(6));
    EXPECT_EQ(Lines(0).statusBackground, colours::kFailRed);
}

TEST_F(StationModelTest, SettlingDiskWithoutFirmwareByteIsReopened)
{
    MakeModel();
    FakeDisk& disk = PlugDisk('C', 0x110);
    disk.statusFails = true;
    model_->OnVolumeArrival(LetterBit('C'));
    EXPECT_EQ(Job(0).FirmwareVersion, 0);
    // Six ticks bring the count from 8 to 2. The status command is repaired just before the tick
    // that reaches 1, where the model tries again.
    for (int i = 0; i < 6; ++i)
        model_->ArrivalTick();
    disk.statusFails = false;
    model_->ArrivalTick();  // count 1: reopened, version read
    EXPECT_EQ(Job(0).FirmwareVersion, 0xA6);
    EXPECT_EQ(Job(0).Device, FakeDeviceTree::HandleOf('C'));
    // Still one open handle after the reopening, so the first one was closed and not leaked.
    EXPECT_EQ(tree_.OpenCount(), 1);
}

TEST_F(StationModelTest, RemovalEmptiesTheSlotAndAnotherDisksRemovalChangesNothing)
{
    PlugDisk('C', 0x110);
    PlugDisk('D', 0x210);
    MakeModel();
    model_->StartupScanTick();
    // Marker texts show later which of the two logs was emptied.
    Job(0).Log->Append("old log\r\n");
    Job(1).Log->Append("other log\r\n");
    const SlotLines before = Lines(1);
    // The version number is compared instead of the texts because it would also reveal a rewrite
    // with the same content.
    const uint64_t slot0Before = Lines(0).version;

    tree_.Plug('K', 0x990);  // a USB drive of another kind, never mapped
    model_->OnVolumeRemoval(LetterBit('K'));
    EXPECT_EQ(Lines(0).version, slot0Before);
    EXPECT_EQ(Lines(1).version, before.version);
    EXPECT_EQ(Job(0).Device, FakeDeviceTree::HandleOf('C'));
    EXPECT_EQ(Job(0).Log->Text(), "old log\r\n");

    // The disk leaves the tree before the notice, so the model finds it gone when it handles the
    // removal.
    tree_.Unplug('C');
    model_->OnVolumeRemoval(LetterBit('C'));
    EXPECT_EQ(Job(0).Device, kNoDevice);
    // A blank stands for no drive letter in an empty slot.
    EXPECT_EQ(Job(0).DriveLetter, ' ');
    EXPECT_EQ(Job(0).PageKB, 0);
    EXPECT_TRUE(Job(0).Log->Empty());
    EXPECT_EQ(Lines(0).summaryImage, kImageNone);
    EXPECT_EQ(Lines(0).statusText, "") << "CleanDataOnRemoveDevice is set";
    EXPECT_EQ(Lines(0).summaryBackground, colours::kWhite);
    EXPECT_EQ(Lines(1).version, before.version) << "the other slot is untouched";
    EXPECT_EQ(Job(1).Log->Text(), "other log\r\n");
    EXPECT_TRUE(model_->Buttons().start) << "one disk left";

    // The setting is changed on the live model, so the next removal takes the other branch: the
    // texts stay and only the colours change.
    settings_.CleanDataOnRemoveDevice = 0;
    tree_.Unplug('D');
    model_->OnVolumeRemoval(LetterBit('D'));
    EXPECT_EQ(Lines(1).statusText, before.statusText) << "texts kept, in grey";
    EXPECT_EQ(Lines(1).statusTextColour, (Rgb{200, 200, 200}));
    EXPECT_EQ(Lines(1).summaryTextColour, (Rgb{200, 200, 200}));
    EXPECT_EQ(Lines(1).statusBackground, colours::kWindow);
    EXPECT_FALSE(model_->Buttons().start);
    // Both removals closed their device handles.
    EXPECT_EQ(tree_.OpenCount(), 0);
}

// A controller restart during a job looks like a removal followed by an arrival. The slot must let
// go of the dead device but keep what the job still needs, and take the new device when it comes.
TEST_F(StationModelTest, RunningSlotKeepsItsLogAndGeometryAcrossItsDisksRestart)
{
    PlugDisk('C', 0x110);
    MakeModel();
    model_->StartupScanTick();
    station_.Flags().SetRunning(0);  // a job is producing slot 0
    Job(0).Log->Append("Date : header\r\n   low-level format lines\r\n");
    tree_.Unplug('C');
    model_->OnVolumeRemoval(LetterBit('C'));
    EXPECT_EQ(Job(0).Device, kNoDevice);
    EXPECT_EQ(Job(0).Log->Text(), "Date : header\r\n   low-level format lines\r\n");
    // For an idle slot a removal sets PageKB to 0; here the running flag keeps the geometry.
    EXPECT_EQ(Job(0).PageKB, 2);
    // Back on the same port under a new letter.
    PlugDisk('H', 0x110);
    // The disk is matched by its port, 0x110, so it returns to slot 0 although its letter changed
    // from C to H.
    model_->OnVolumeArrival(LetterBit('H'));
    EXPECT_EQ(Job(0).Device, FakeDeviceTree::HandleOf('H'));
    EXPECT_EQ(Job(0).BlockKB, 128);
    EXPECT_FALSE(Job(0).Log->Empty());
    // The flag was set by hand with no job behind it, so nothing else would clear it before the
    // fixture is torn down.
    station_.Flags().ClearRunning(0);
}

// A job ends in two steps: its running flag drops first, and JobRunning stays true until the
// finish notice is dispatched. A removal that falls between them must treat the slot as still
// owned by the job.
TEST_F(StationModelTest, RemovalHandledBeforeAJobsFinishNoticeKeepsItsVerdictLinesAndLog)
{
    PlugDisk('C', 0x110);
    SetStationClock(std::make_shared<ScaledClock>(1000.0));
    MakeModel();
    model_->StartupScanTick();
    ASSERT_TRUE(station_.AutoStart(0));
    // The job ends (no low-level format here) and waits for the window thread to hear
    // of it; this thread does not dispatch meanwhile, as when a removal notice was
    // queued before the finish notice.
    while (station_.Flags().IsRunning(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string log = Job(0).Log->Text();
    ASSERT_NE(log.find("Date : "), std::string::npos) << log;
    // The flag is down but the finish is not yet heard, which is the gap this test needs. Serving
    // events before the removal would close it.
    EXPECT_TRUE(station_.JobRunning(0));
    // Its verdict and lines stay too: a failed job never turns into a pass with empty lines.
    const uint8_t verdict = Job(0).ResultCode;
    // The lines are copied before the removal, so they can be compared with the board afterwards.
    const SlotLines lines = station_.Board().Snapshot(0);
    ASSERT_NE(verdict, kResultPassed);
    ASSERT_FALSE(lines.statusText.empty());
    tree_.Unplug('C');
    model_->OnVolumeRemoval(LetterBit('C'));
    EXPECT_EQ(Job(0).Log->Text(), log);
    EXPECT_EQ(Job(0).ResultCode, verdict);
    EXPECT_EQ(station_.Board().Snapshot(0).statusText, lines.statusText);
    EXPECT_EQ(station_.Board().Snapshot(0).statusBackground, lines.statusBackground);

    // Once the finish is heard, a removal empties the slot as usual.
    ServeEventsUntil([&] { return !station_.JobRunning(0); }, 5);
    // The disk was already removed above, so it is plugged in again to give the slot a device and
    // a second removal to handle.
    PlugDisk('C', 0x110);
    model_->OnVolumeArrival(LetterBit('C'));
    tree_.Unplug('C');
    model_->OnVolumeRemoval(LetterBit('C'));
    EXPECT_TRUE(Job(0).Log->Empty());
    SetStationClock(nullptr);
}

TEST_F(StationModelTest, PortAlignmentPromptsAndLearnsThePlugOrder)
{
    PlugDisk('C', 0x110);
    PlugDisk('D', 0x210);
    MakeModel();
    // AlignPorts is still running when this handler is called, so it plays the operator's part
    // during a prompt. Prompts are counted from 1.
    prompts_.onMessage = [this](std::size_t n) {
        if (n == 1) {  // the operator removes all disks
            EXPECT_FALSE(model_->Buttons().start);
            EXPECT_FALSE(model_->Buttons().portAlignment);
            tree_.Unplug('C');
            tree_.Unplug('D');
            // One notice carries both letters, so the two slots are emptied before the first
            // prompt returns.
            model_->OnVolumeRemoval(LetterBit('C') | LetterBit('D'));
        } else {
            EXPECT_EQ(Lines(0).statusText, "No stale disk devices to remove on this system");
        }
    };
    model_->AlignPorts();
    EXPECT_EQ(prompts_.said, (std::vector<std::string>{"Remove all USB and click OK",
                                                       "Now, you have to is to plug-in the USB in sequence"}));
    EXPECT_EQ(Lines(0).statusText, "");
    EXPECT_TRUE(model_->Buttons().setup);
    EXPECT_FALSE(model_->Buttons().start);
    // The old order has been wiped. Reading a missing key from the map would give an empty text,
    // so "0" shows that it was really written.
    EXPECT_EQ(ports_.keys["Port-31"], "0");
    // Plugged one at a time: the disk of port 0x210 first.
    PlugDisk('E', 0x210);
    model_->OnVolumeArrival(LetterBit('E'));
    PlugDisk('F', 0x110);
    model_->OnVolumeArrival(LetterBit('F'));
    // Slots now follow the order of plugging: port 0x210 came first and takes slot 0, ahead of the
    // lower 0x110.
    EXPECT_EQ(model_->Discovery().LetterSlot('E'), 0);
    EXPECT_EQ(model_->Discovery().LetterSlot('F'), 1);
    // The learnt ports in decimal: 0x210 is 528 and 0x110 is 272.
    EXPECT_EQ(ports_.keys["Port-0"], "528");
    EXPECT_EQ(ports_.keys["Port-1"], "272");
}

TEST_F(StationModelTest, ButtonsAutoStartAndHotKeys)
{
    PlugDisk('C', 0x110);
    MakeModel();
    EXPECT_TRUE(model_->Buttons().start);
    model_->SetAutoStart(true);
    WindowButtons ticked = model_->Buttons();
    // Auto START takes over the launching, so all six buttons are off while it is ticked.
    EXPECT_FALSE(ticked.start || ticked.setup || ticked.stop || ticked.portAlignment || ticked.eject || ticked.clean);
    EXPECT_EQ(ticked.focus, Focus::AutoStart);
    model_->SetAutoStart(false);
    EXPECT_TRUE(model_->Buttons().start && model_->Buttons().stop && model_->Buttons().setup &&
                model_->Buttons().portAlignment && model_->Buttons().eject && model_->Buttons().clean);
    EXPECT_EQ(model_->Buttons().focus, Focus::Start);

    // While a job runs, Ctrl+S and Ctrl+Q do nothing; Ctrl+T always stops.
    station_.Flags().SetRunning(3);
    // Slot 3 holds no disk here; its running flag alone makes the station count as busy.
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlS), HotKeyAction::None);
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlQ), HotKeyAction::None);
    // Cleared first, so that the flag seen after Ctrl+T comes from this key press.
    station_.Flags().UserBreak = false;
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlT), HotKeyAction::Stop);
    EXPECT_TRUE(station_.Flags().UserBreak);
    model_->SetAutoStart(false);
    EXPECT_TRUE(model_->Buttons().stop);
    EXPECT_TRUE(model_->Buttons().start) << "unticking while busy leaves the launch buttons as they were";
    station_.Flags().ClearRunning(3);

    bool quit = false;
    // Ctrl+Q both returns an action and emits a signal; the flag catches the signal.
    QObject::connect(model_.get(), &StationModel::quitRequested, [&] { quit = true; });
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlS), HotKeyAction::OpenSetup);
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlQ), HotKeyAction::Quit);
    EXPECT_TRUE(quit);

    // Minimised: no hot key acts, Ctrl+T included.
    visible_ = false;
    // The tick comes between the change of visible_ and the key press, giving the model the chance
    // to notice that the window is hidden.
    model_->PopupCloserTick();
    station_.Flags().UserBreak = false;
    EXPECT_EQ(model_->OnHotKey(HotKey::CtrlT), HotKeyAction::None);
    EXPECT_FALSE(station_.Flags().UserBreak);
}

TEST_F(StationModelTest, ClockShowsElapsedTimeWhileJobsRun)
{
    MakeModel();
    station_.Flags().SetRunning(0);
    model_->ClockTick();
    // Padded with a blank to the same five characters as the time of day.
    EXPECT_EQ(model_->Clock().text, " 0:00");
    EXPECT_EQ(model_->Clock().background, (Rgb{0, 0, 150}));
    model_->SetAutoStart(true);
    model_->ClockTick();
    EXPECT_EQ(model_->Clock().text[2], ':') << "with Auto START: the time of day";
    station_.Flags().ClearRunning(0);
}

TEST_F(StationModelTest, ShutDownClosesDevicesStopsJobsAndWritesTheStatisticsBack)
{
    PlugDisk('C', 0x110);
    int statsSaved = 0;
    // The hook is set before MakeModel so that the model is built with it.
    saveFlashStats_ = [&] { ++statsSaved; };
    MakeModel();
    // The disk is already open without a StartupScanTick: opening belongs to building the model,
    // the verdict to the scan.
    EXPECT_EQ(tree_.OpenCount(), 1);
    model_->OnDestroy();
    EXPECT_EQ(tree_.OpenCount(), 0);
    EXPECT_TRUE(station_.Flags().UserBreak);
    EXPECT_EQ(statsSaved, 1);
    // Destroying the model here, while the counter is still in scope, shows that a second shutdown
    // does not save again.
    model_.reset();
    EXPECT_EQ(statsSaved, 1) << "written back once, also when the window goes away after it";
}

TEST_F(StationModelTest, ButtonsThroughALaunch)
{
    PlugDisk('C', 0x110);
    PlugDisk('D', 0x210);
    SetStationClock(std::make_shared<ScaledClock>(1000.0));
    MakeModel();
    model_->StartupScanTick();
    // Both jobs are held at the end of their format step until the test lets them go,
    // so the launch wait and the first job's finish can be looked at.
    std::atomic<bool> release{false};
    // Runs in the jobs and holds them until release is set. The wait handler below sets it, so the
    // launch has to reach its wait or the jobs would never end.
    formatter_.onFormat = [&](const DriveSetup&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    station_.Context().formatter = &formatter_;
    std::vector<WindowButtons> duringWait;
    std::vector<WindowButtons> atFinish;
    // The buttons are recorded before the jobs are let go. Later calls may see finished jobs, so
    // only the first record is used.
    station_.SetWaitPassHandler([&] {
        duringWait.push_back(model_->Buttons());
        release = true;
    });
    // Records the buttons at the moment a job's finish is announced, one entry for either slot.
    QObject::connect(&station_, &Station::jobFinished, [&](int) { atFinish.push_back(model_->Buttons()); });
    // Returns when the whole launch is over, so the checks below need no further event serving.
    model_->PressStart();
    SetStationClock(nullptr);

    // Calling front() on an empty vector is undefined, so the test stops here if the wait handler
    // never ran.
    ASSERT_FALSE(duringWait.empty());
    const WindowButtons& wait = duringWait.front();
    EXPECT_TRUE(wait.stop && wait.quit);
    EXPECT_FALSE(wait.start || wait.setup || wait.portAlignment || wait.eject || wait.clean);
    ASSERT_EQ(atFinish.size(), 2u);
    const WindowButtons& last = atFinish.back();
    EXPECT_TRUE(last.start && last.setup && last.portAlignment && last.quit);
    // Eject and Clean come back later than Start: they are still off at the last job's finish and
    // are enabled only when the launch itself ends.
    EXPECT_FALSE(last.eject || last.clean) << "the last job's finish";
    const WindowButtons& after = model_->Buttons();
    EXPECT_TRUE(after.start && after.setup && after.portAlignment && after.eject && after.clean && after.quit)
        << "the launch's end enables all six";
    // The clock is back in its idle colour without a ClockTick from the test.
    EXPECT_EQ(model_->Clock().background, (Rgb{50, 200, 150}));
}

} // namespace
} // namespace velmira::test
