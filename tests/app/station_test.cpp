/*
 * Drives a Station against fake disks, a fake formatter and a fake layout, on a clock that runs
 * faster than real time. The fixture gives each slot a device and the ID of the selected flash. A
 * test then changes job fields, settings or the Force-CE image, calls StartAll, CleanAll or
 * AutoStart, and reads the outcome from the jobs, the board, the flags or the commands the fake
 * disks received. Results are read straight after StartAll and CleanAll return, whereas AutoStart
 * leaves its job running and needs events served until the station is idle.
 */
#include "app/station.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "app/serve_events.h"
#include "app/static_slot_devices.h"
#include "platform/clock.h"
#include "support/sanitizer_pace.h"
#include "support/fake_disks.h"
#include "support/force_ce_routine.h"
#include "support/fake_steps.h"

namespace velmira {
namespace {

using test::FakeDiskTransport;
using test::FakeFormatter;
using test::FakeLayout;
using test::TransportScope;

// The station's context holds plain pointers to the settings, devices and fakes declared here, so
// they must outlive it. Declaring station last makes it the first member to be destroyed.
struct StationFixture : ::testing::Test {
    std::shared_ptr<FakeDiskTransport> transport = std::make_shared<FakeDiskTransport>();
    TransportScope scope{transport};
    ProductionSettings settings;
    FlashSelection flash;
    StationConfig config;
    StaticSlotDevices devices;
    FakeFormatter formatter;
    FakeLayout layout;
    // At 1000 times real speed, a 3 s wait of the station passes in about 3 ms.
    std::shared_ptr<ScaledClock> clock = std::make_shared<ScaledClock>(1000.0);
    std::unique_ptr<Station> station;

    void SetUp() override
    {
        // The clock goes in before the station is built, so the station never runs on another
        // clock here.
        SetStationClock(clock);
        station = std::make_unique<Station>();
        JobContext& cx = station->Context();
        cx.settings = &settings;
        cx.flash = &flash;
        cx.station = &config;
        cx.devices = &devices;
        cx.formatter = &formatter;
        cx.layout = &layout;
        station->SetForceCeRoutine(test::kForceCeRoutine, "");
        settings.FlashTypeIndex = 4;
        // The same five bytes as ids[0] below, written as text: each disk reports exactly the
        // flash that the settings select.
        flash.FlashID = "ECD3519558";
        for (int s = 0; s < kSlotCount; ++s) {
            // Slot s has handle 100 + s, which is how the tests reach a slot's disk in the
            // transport. The device table and the job must both get the same handle.
            const DeviceHandle h = 100 + s;
            transport->Disk(h).ids[0] = {0xEC, 0xD3, 0x51, 0x95, 0x58};
            devices.Assign(s, h, 0xA6);
            station->Job(s).Device = h;
        }
    }
    void TearDown() override
    {
        // The station goes first, so that whatever its destructor does still runs on the scaled
        // clock.
        station.reset();
        SetStationClock(nullptr);
    }
};

TEST_F(StationFixture, SixteenJobsFinishEachExactlyOnceOnTheWindowThread)
{
    std::array<int, kSlotCount> finished{};
    bool offThread = false;
    station->SetJobFinishedHandler([&](int slot) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offThread = true;
        // The bit is already clear when the window thread hears of it.
        EXPECT_FALSE(station->Flags().IsRunning(slot));
        ++finished[slot];
    });
    // Three rounds show that a passed slot can be started again. The mask is 0 as soon as StartAll
    // returns, so no job outlives the call.
    for (int round = 0; round < 3; ++round) {
        station->StartAll();
        EXPECT_EQ(station->Flags().RunningMask.load(), 0);
    }
    for (int s = 0; s < kSlotCount; ++s) {
        EXPECT_EQ(finished[s], 3) << s;
        EXPECT_EQ(station->Job(s).ResultCode, kResultPassed) << s;
        EXPECT_EQ(station->Board().Snapshot(s).statusText, " PASS");
    }
    EXPECT_FALSE(offThread);
}

// Slots 3 and 4 hold results that bar a start: they keep the result but lose the old log. Slot 5
// failed for another reason and runs again, slot 6 has no device, and slot 7 must not carry its
// old log into the new one.
TEST_F(StationFixture, StartSkipsRefusedSlotsAndResetsEarlierVerdicts)
{
    station->Job(3).ResultCode = kResultFlashNotFound;
    station->Job(4).ResultCode = kResultNotSupported;
    station->Job(5).ResultCode = kResultSecureFailed;  // failed before: started again
    station->Job(6).Device = kNoDevice;
    station->Job(7).Log->Append("old log");
    // The two keys choose the detail level: both give 2, the first alone gives 1.
    station->StartAll(StartKeys{true, true});
    EXPECT_EQ(station->Flags().DetailLogLevel.load(), 2);
    EXPECT_EQ(station->Job(3).ResultCode, kResultFlashNotFound);
    EXPECT_EQ(station->Job(4).ResultCode, kResultNotSupported);
    EXPECT_TRUE(station->Job(3).Log->Empty());
    EXPECT_EQ(station->Job(5).ResultCode, kResultPassed);
    EXPECT_TRUE(station->Job(6).Log->Empty());
    EXPECT_EQ(station->Job(7).Log->Text().find("old log"), std::string::npos);
    // Slot 7 appears as device 8 because the log counts from one; 0xA6 is the value given to
    // Assign in SetUp.
    EXPECT_NE(station->Job(7).Log->Text().find("Device 8:0xA6"), std::string::npos);
    station->StartAll(StartKeys{true, false});
    EXPECT_EQ(station->Flags().DetailLogLevel.load(), 1);
    station->StartAll();
    EXPECT_EQ(station->Flags().DetailLogLevel.load(), 1);  // unchanged without keys
}

TEST_F(StationFixture, StartsWaitEmptiesSlotsWithoutADeviceUnlessRemovalAlreadyDoes)
{
    SlotJob& gone = station->Job(6);
    // Run again before each combination, because the StartAll of the previous one may have emptied
    // the slot.
    const auto leaveADisksTraces = [&] {
        gone.Device = kNoDevice;
        gone.ResultCode = kResultSecureFailed;
        gone.PageKB = 2;
        gone.Log->Clear();
        gone.Log->Append("last disk's log\r\n");
        station->Board().SetStatusText(6, "Err: Read/Write Fail");
        station->Board().SetSummaryImage(6, kImageFailed);
    };
    // In the second pass the other fifteen slots hold a result that bars a start, so StartAll has
    // no job to run and must still tidy slot 6.
    for (bool anyStarted : {true, false}) {
        SCOPED_TRACE(anyStarted ? "jobs started" : "no slot to start");
        for (int s = 0; s < kSlotCount; ++s)
            if (s != 6)
                station->Job(s).ResultCode = anyStarted ? kResultPassed : kResultNotSupported;
        for (int clean : {0, 1}) {
            settings.CleanDataOnRemoveDevice = clean;
            leaveADisksTraces();
            station->StartAll();
            const SlotLines lines = station->Board().Snapshot(6);
            // With the setting off, StartAll wipes what the last disk left. With it on, the
            // removal handling owns that task and StartAll leaves the slot as it found it.
            if (clean == 0) {
                // No job ran in slot 6; kResultPassed is simply the value that a cleared result
                // takes.
                EXPECT_EQ(gone.ResultCode, kResultPassed);
                EXPECT_EQ(gone.PageKB, 0);
                EXPECT_TRUE(gone.Log->Empty());
                EXPECT_EQ(lines.statusText, "");
                EXPECT_EQ(lines.summaryImage, kImageNone);
            } else {
                EXPECT_EQ(gone.ResultCode, kResultSecureFailed);
                EXPECT_FALSE(gone.Log->Empty());
                EXPECT_EQ(lines.statusText, "Err: Read/Write Fail");
            }
        }
    }
}

TEST_F(StationFixture, ProductionIsRefusedWithoutItsForceCeRoutineAndSendsItOnceLoaded)
{
    // Picks the commands that start with 0xFF 0x40 and returns the data sent with each one.
    const auto sentForceCe = [&](DeviceHandle h) {
        std::vector<std::vector<uint8_t>> pages;
        for (const auto& c : transport->SentTo(h))
            if (c.cdb[0] == 0xFF && c.cdb[1] == 0x40)
                pages.push_back(c.dataOut);
        return pages;
    };
    station->Job(0).PageKB = 2;
    const std::vector<uint8_t> eightBytes(8, 0x5A);
    struct Case {
        const char* what;
        std::span<const uint8_t> image;
        std::string problem;
        std::string shown;
    };
    // With no reason given, the message is made up from a general name and the two sizes, as in
    // the third case.
    for (const Case& c : {Case{"missing", {}, "routine-force-ce.bin is missing",
                               "Controller file routine-force-ce.bin is missing"},
                          Case{"wrong size", eightBytes, "routine-force-ce.bin has 8 bytes, 16 expected",
                               "Controller file routine-force-ce.bin has 8 bytes, 16 expected"},
                          Case{"wrong size, no reason given", eightBytes, "",
                               "Controller file the Force-CE routine has 8 bytes, 16 expected"}}) {
        SCOPED_TRACE(c.what);
        // SetUp had already loaded a good routine. A refused image replaces it, so the starts that
        // follow are refused too.
        EXPECT_FALSE(station->SetForceCeRoutine(c.image, c.problem));
        station->StartAll();
        EXPECT_FALSE(station->AutoStart(1));
        for (int s : {0, 1}) {
            const SlotLines lines = station->Board().Snapshot(s);
            EXPECT_EQ(lines.statusText, c.shown);
            EXPECT_EQ(lines.statusBackground, colours::kFailRed);
            EXPECT_EQ(lines.summaryImage, kImageFailed);
            // The log is compared as a whole: slot 1 is refused by both StartAll and AutoStart in
            // each case, yet holds a single error line.
            EXPECT_EQ(station->Job(s).Log->Text(), "   ### Error: " + c.shown + ".\r\n");
        }
        EXPECT_TRUE(transport->SentTo(100).empty()) << "nothing was sent to the disks";
    }

    ASSERT_TRUE(station->SetForceCeRoutine(test::kForceCeRoutine, ""));
    station->StartAll();
    const auto pages = sentForceCe(100);
    ASSERT_FALSE(pages.empty());
    for (const auto& page : pages) {
        // PageKB is 2, so the routine travels in a full page of 2 * 1024 = 2048 bytes, at its very
        // start.
        ASSERT_EQ(page.size(), 2048u);
        EXPECT_TRUE(std::equal(test::kForceCeRoutine.begin(), test::kForceCeRoutine.end(), page.begin()));
    }
    for (int s = 0; s < kSlotCount; ++s)
        EXPECT_EQ(station->Board().Snapshot(s).statusText, " PASS") << s;
}

TEST_F(StationFixture, CleanRunsOnControllersThatAnswerTheFamilyByte)
{
    for (int s = 0; s < kSlotCount; ++s) {
        station->Job(s).PageKB = 2;
        station->Job(s).BlockKB = 128;
    }
    transport->Disk(100 + 1).firmware = 0x92;  // another family: not cleaned
    station->Job(2).ResultCode = kResultFlashNotFound;
    station->Flags().DetailLogLevel = 2;
    station->CleanAll();
    EXPECT_EQ(station->Flags().DetailLogLevel.load(), 0);
    // Two slots drop out: slot 1 for its firmware byte and slot 2 for its earlier result.
    EXPECT_EQ(formatter.erases, kSlotCount - 2);
    // The version is kept even for the slot that is skipped, so it was read before the slot was
    // turned away.
    EXPECT_EQ(station->Job(1).FirmwareVersion, 0x92);
}

TEST_F(StationFixture, AutoStartWaitsThreeSecondsBeforeTheJob)
{
    // A slower clock than the fixture's: the 3 s wait lasts 300 ms of real time here (more
    // in a sanitizer build), so the second call always finds the slot still waiting.
    clock = std::make_shared<ScaledClock>(10.0 / test::SanitizerSlowdown());
    SetStationClock(clock);
    // Taken before AutoStart, so the measured time covers the whole wait. It counts the station's
    // scaled milliseconds, not real ones.
    const uint32_t t0 = clock->TickCount();
    formatter.onFormat = [&](const DriveSetup&) {};
    settings.FlashTypeIndex = 4;
    ASSERT_TRUE(station->AutoStart(9));
    EXPECT_FALSE(station->AutoStart(9));  // already running
    ServeEventsUntil([&] { return !station->Flags().Busy(); }, 5);
    EXPECT_GE(clock->TickCount() - t0, 3000u);
    EXPECT_EQ(station->Board().Snapshot(9).statusText, " PASS");
}

} // namespace
} // namespace velmira
