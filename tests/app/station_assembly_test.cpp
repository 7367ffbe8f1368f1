// The station as the front ends build it: real configuration, jobs' steps and model
// over a simulated backend, put together by the one assembly the CLI runs on (and the
// GUI will).

#include "app/station_assembly.h"

#include <gtest/gtest.h>

#include "app/serve_events.h"
#include "config/operator_prompt.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"

namespace velmira::test {
namespace {

// Keeps the messages of the set-up and answers No to each question, so a build never waits for an
// operator.
class RecordingSetupPrompt final : public OperatorPrompt {
public:
    void ShowMessage(std::string_view text, Icon) override { said.emplace_back(text); }
    bool AskYesNo(std::string_view) override { return false; }
    std::vector<std::string> said;
};

// Each test gets its own working folder, prompt and bus. The options point back into the fixture
// (the prompt by address, the backend through this), so an assembly built from them must be gone
// before the fixture is; the tests see to that by holding it in a local variable.
class StationAssemblyTest : public ::testing::Test {
protected:
    // Options for a station on `disks` simulated disks in the flash ID check mode, in
    // which a disk of the default model passes.
    StationAssemblyOptions Options(int disks)
    {
        StationAssemblyOptions options;
        options.setup.workDir = work_.path();
        options.setup.overrides = {"FlashTypeIndex=4", "FlashID=ECD3519558"};
        options.clock = std::make_shared<ScaledClock>(200.0);
        // The bus is made when the backend is asked for, not when the options are, so bus_ stays
        // null until then. Another call replaces it with a new bus.
        options.backend = [this, disks](std::string*) -> std::optional<DeviceBackend> {
            bus_ = std::make_shared<sim::SimBus>();
            sim::PlugModelDisks(*bus_, sim::DefaultModel(), disks);
            return sim::SimulatedBackend(bus_);
        };
        options.setupPrompt = &setupPrompt_;
        return options;
    }

    static void RunUntil(const std::function<bool()>& done) { ServeEventsUntil(done, 5); }

    TempDir work_;
    RecordingSetupPrompt setupPrompt_;
    std::shared_ptr<sim::SimBus> bus_;
};

// Takes a station from build to finished disks in the order an operator would: open the window,
// let the startup scan end, wait for Start, press it. The results are read straight after
// PressStart with no further wait, so the test relies on the jobs being over when it returns.
TEST_F(StationAssemblyTest, SimulatedBackendGivesAStationThatProducesItsDisks)
{
    std::string error;
    auto assembly = StationAssembly::Build(Options(2), &error);
    ASSERT_TRUE(assembly) << error;

    // The working folder was set up, and the jobs read the settings it holds.
    EXPECT_TRUE(std::filesystem::exists(work_ / "MP.INI"));
    const JobContext& cx = assembly->Runtime().Context();
    // Compares addresses, not values: the jobs must read the very settings object the set-up
    // filled, as a copy would miss later changes to it.
    EXPECT_EQ(cx.settings, &assembly->Setup().values.settings);
    EXPECT_EQ(cx.settings->FlashTypeIndex, 4);
    EXPECT_NE(cx.formatter, nullptr);
    EXPECT_NE(cx.layout, nullptr);
    EXPECT_EQ(assembly->Edition(), "Simulator");
    EXPECT_STREQ(CurrentTransport()->Name(), "simulator");
    EXPECT_EQ(&assembly->Model().StationRuntime(), &assembly->Runtime());

    StationModel& model = assembly->Model();
    model.InitMainWindow();
    RunUntil([&] { return model.StartupScanDone(); });
    ASSERT_EQ(model.Discovery().DeviceCount(), 2);
    // A finished scan is not enough to start on. Slots may still be settling and Start may still
    // be off, so both are waited for before the press.
    RunUntil([&] { return !model.AnySlotSettling() && model.Buttons().start; });
    model.PressStart();

    for (int slot = 0; slot < 2; ++slot) {
        SlotJob& job = assembly->Runtime().Job(slot);
        EXPECT_EQ(job.ResultCode, kResultPassed) << "slot " << slot << ":\n" << job.Log->Text();
        EXPECT_NE(job.Log->Text().find("Tools: USB Velmira 3.102  (2010.01.11) (Simulator)\r\n"), std::string::npos);
        EXPECT_EQ(assembly->Runtime().Board().Snapshot(slot).statusBackground, colours::kPassGreen);
    }
    EXPECT_FALSE(assembly->Runtime().Flags().Busy());
}

// The inner block is the point of the test: the assembly ends at its closing brace, and the checks
// after it see what its destruction put back. Build is also given a null error pointer here, which
// it has to accept.
TEST_F(StationAssemblyTest, GoingAwayPutsBackTheTransportAndTheRealClock)
{
    auto before = std::make_shared<ScriptedTransport>();
    TransportScope scope(before);
    {
        auto assembly = StationAssembly::Build(Options(1), nullptr);
        ASSERT_TRUE(assembly);
        EXPECT_NE(CurrentTransport(), before);
        // The cast gives null when the clock is of another type, so non-null here and null after
        // the block show the scaled clock coming and going.
        EXPECT_NE(dynamic_cast<ScaledClock*>(&StationClock()), nullptr);
    }
    EXPECT_EQ(CurrentTransport(), before);
    EXPECT_EQ(dynamic_cast<ScaledClock*>(&StationClock()), nullptr);
}

TEST_F(StationAssemblyTest, RefusesWhatCannotBeBuiltAndLeavesTheTransport)
{
    auto before = std::make_shared<ScriptedTransport>();
    TransportScope scope(before);
    // Each case spoils one thing in options that would otherwise build. An empty error text means
    // that the wording is left open and only some message is required.
    struct Case {
        const char* name;
        std::function<void(StationAssemblyOptions&)> change;
        std::string error;
    } cases[] = {
        {"backend fails",
         [](StationAssemblyOptions& o) {
             o.backend = [](std::string* error) -> std::optional<DeviceBackend> {
                 *error = "no bus today";
                 return std::nullopt;
             };
         },
         "no bus today"},
        {"backend without a tree",
         [](StationAssemblyOptions& o) {
             o.backend = [](std::string*) -> std::optional<DeviceBackend> {
                 // Has a transport but no device tree, so the backend call itself succeeds and it
                 // is the assembly that must turn the result down.
                 DeviceBackend half;
                 half.transport = std::make_shared<ScriptedTransport>();
                 return half;
             };
         },
         "the device backend has no transport or no device tree"},
        {"unknown override", [](StationAssemblyOptions& o) { o.setup.overrides = {"NoSuchKey=1"}; }, ""},
        {"no set-up prompt", [](StationAssemblyOptions& o) { o.setupPrompt = nullptr; }, ""},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the damage done by one does not carry over to the next.
        StationAssemblyOptions options = Options(1);
        c.change(options);
        // Starts empty in each round; a message left from the case before would otherwise satisfy
        // the check that one was given.
        std::string error;
        EXPECT_EQ(StationAssembly::Build(std::move(options), &error), nullptr) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        EXPECT_EQ(CurrentTransport(), before) << c.name;
    }
}

// Runs the same startup twice: with session ports MP.INI must stay byte for byte the same, without
// them the scan must change it. The second half shows that the first is not passing merely because
// nothing is ever written.
TEST_F(StationAssemblyTest, SessionPortsLeaveTheStationFileAsItWas)
{
    for (const bool session : {true, false}) {
        // A new folder for each round, so the second does not begin with the MP.INI of the first.
        // The assembly is declared later and so is destroyed before the folder object.
        TempDir work;
        StationAssemblyOptions options = Options(2);
        options.setup.workDir = work.path();
        options.sessionPorts = session;
        auto assembly = StationAssembly::Build(std::move(options), nullptr);
        ASSERT_TRUE(assembly);
        // Read after Build, which creates the file, so only what the model does from here on
        // counts as a change.
        const std::string before = TempDir::Read(work / "MP.INI");
        StationModel& model = assembly->Model();
        model.InitMainWindow();
        RunUntil([&] { return model.StartupScanDone(); });
        ASSERT_EQ(model.Discovery().DeviceCount(), 2);
        // Compares two truths: equal contents are expected when session is true, different
        // contents when it is false.
        EXPECT_EQ(TempDir::Read(work / "MP.INI") == before, session) << (session ? "session" : "station file");
    }
}

} // namespace
} // namespace velmira::test
