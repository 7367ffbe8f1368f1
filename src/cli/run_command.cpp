// velmira-cli run and clean: the station headless. It finds the disks (simulated by
// default), presses Start (run) or Clean (clean), shows every slot's line live, saves
// each job's log as a report file in the working folder when the job finishes, prints
// the verdicts and fails when a disk failed (exit 1) or none was produced (exit 3).
// Ctrl+C is the Stop button.

#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/station_assembly.h"
#include "app/station_texts.h"
#include "config/operator_prompt.h"
#include "cli/commands.h"
#include "cli/job_reports.h"
#include "cli/slot_table_view.h"
#include "cli/station_runner.h"
#include "cli/terminal_prompt.h"
#include "platform/clock.h"
#include "results/report_file.h"
#include "sim/sim_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_folder.h"
#include "sim/sim_model.h"
#include "sim/sim_transport.h"

namespace velmira::cli {

namespace {

// Exit status of a run that produced no disk at all (no station disk, or none that
// settled before the end of an Auto START run).
constexpr int kExitNothingProduced = 3;

struct RunOptions {
    std::string simulate = "16";  // a number of disks, or a folder of disk files
    std::vector<std::string> sets;
    std::vector<std::string> simFirmware;
    std::string workdir = ".";
    double clockScale = 50.0;
    int detail = -1;
    bool noReports = false;
    bool deviceTime = false;
    std::string controllerDir;  // empty: the shipped data/controller
    DiscoveryRunOptions discovery;
    bool clean = false;  // the Clean button instead of Start
    double recordsWait = 5;  // seconds to wait at the end for the records to be written
    bool timing = false;     // print the real time the station took
};

// "3=0x8F": the simulated disk in slot 3 answers controller byte 0x8F.
bool ApplySimFirmware(const std::vector<std::string>& items, sim::SimBus& bus, std::string* error)
{
    for (const std::string& item : items) {
        const auto eq = item.find('=');
        try {
            if (eq == std::string::npos)
                throw std::invalid_argument(item);
            const int slot = std::stoi(item.substr(0, eq));
            const unsigned long value = std::stoul(item.substr(eq + 1), nullptr, 0);
            auto disk = bus.DiskAt(slot);
            if (!disk || value > 0xFF)
                throw std::out_of_range(item);
            disk->SetFirmwareByte(static_cast<uint8_t>(value));
        } catch (const std::exception&) {
            *error = "--sim-firmware wants SLOT=BYTE for a simulated slot, got \"" + item + "\"";
            return false;
        }
    }
    return true;
}

struct EjectCount {
    int tried = 0;
    int ejected = 0;
};

// One line per slot the Eject button tried.
EjectCount PrintEjects(StationModel& model)
{
    EjectCount count;
    for (int s = 0; s < kSlotCount; ++s) {
        const auto& eject = model.LastEject()[s];
        if (!eject)
            continue;
        ++count.tried;
        const EjectReply& reply = eject->tries.reply;
        std::string what;
        switch (eject->outcome) {
        case SlotEject::Outcome::Ejected:
            what = "ejected, safe to unplug";
            ++count.ejected;
            break;
        case SlotEject::Outcome::Refused:
            what = !reply.vetoName.empty() ? "Eject refused by " + reply.vetoName
                   : !reply.failure.empty() ? "Eject failed: " + reply.failure
                                            : std::string("Eject failed");
            what += " (" + std::to_string(eject->tries.attempts) + " attempts)";
            break;
        case SlotEject::Outcome::NoNumber:
        case SlotEject::Outcome::NoNode:
            what = "not ejected: the system no longer lists the disk";
            break;
        }
        std::printf(" Slot-%d %c: %s\n", s + 1, eject->letter, what.c_str());
    }
    return count;
}

int Run(const RunOptions& o)
{
    static int argc = 1;
    static char name[] = "velmira-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // --simulate N plugs N fresh disks; --simulate DIR runs on the disk files of DIR
    // (made from the default model when it holds none), so each disk keeps its flash.
    // Anything written as a whole number, signed or not, is a count ("./17" names a folder).
    const std::string_view number =
        std::string_view(o.simulate).substr(!o.simulate.empty() && (o.simulate[0] == '+' || o.simulate[0] == '-'));
    const bool simulateCount =
        !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    const int simulateDisks =
        simulateCount && o.simulate[0] != '-' && number.size() <= 2 ? std::stoi(o.simulate) : -1;
    if (simulateCount && (simulateDisks < 0 || simulateDisks > kSlotCount)) {
        std::fprintf(stderr, "velmira-cli: --simulate takes 0..16 disks or a folder of disk files\n");
        return 2;
    }
    // The simulated bus: N fresh disks, or the disk files of a folder, each disk
    // keeping its flash from run to run.
    std::shared_ptr<sim::SimBus> bus;
    std::optional<std::vector<sim::SimFolderDisk>> folderDisks;
    StationAssemblyOptions options;
    options.setup = {o.workdir, {}, o.sets};
    options.controllerDir = o.controllerDir;
    options.detailLevel = o.detail;
    if (!o.discovery.real) {
        options.clock = std::make_shared<ScaledClock>(o.clockScale, o.deviceTime);
        options.backend = [&](std::string* error) -> std::optional<DeviceBackend> {
            bus = std::make_shared<sim::SimBus>();
            if (simulateCount) {
                sim::PlugModelDisks(*bus, sim::DefaultModel(), simulateDisks);
            } else {
                folderDisks = sim::OpenSimFolder(o.simulate, *bus, sim::FolderDefaultModel(DefaultDataDir()),
                                                 kSlotCount, error);
                if (!folderDisks) {
                    *error = "--simulate " + o.simulate + ": " + *error;
                    return std::nullopt;
                }
                if (folderDisks->size() < static_cast<std::size_t>(kSlotCount))
                    std::fprintf(stderr, "velmira-cli: --simulate %s: the folder holds %zu disk files, fewer than the %d a new folder gets; running on those\n",
                                 o.simulate.c_str(), folderDisks->size(), kSlotCount);
            }
            if (!ApplySimFirmware(o.simFirmware, *bus, error))
                return std::nullopt;
            return sim::SimulatedBackend(bus);
        };
    }
    StreamPrompt setupPrompt(std::cerr, false);
    TerminalPrompt prompt;
    options.setupPrompt = &setupPrompt;
    options.prompts = &prompt;
    options.recordsNote = [](const std::string& note) { std::fprintf(stderr, "velmira-cli: %s\n", note.c_str()); };
    std::string error;
    const std::unique_ptr<StationAssembly> assembly = StationAssembly::Build(std::move(options), &error);
    if (!assembly) {
        std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& problem : assembly->Controller().Problems())
        std::fprintf(stderr, "velmira-cli: controller data: %s\n", problem.c_str());
    Station& station = assembly->Runtime();
    const JobContext& cx = station.Context();

    // The slots shown: all sixteen for real disks, else up to the highest simulated port.
    int shownSlots = kSlotCount;
    if (bus) {
        shownSlots = simulateCount ? simulateDisks : static_cast<int>(std::min<std::size_t>(folderDisks->size(), kSlotCount));
        for (const std::string& text : o.discovery.plugs) {
            ScheduledPlug plug;
            if (ParsePlugSchedule(text, plug, nullptr))
                shownSlots = std::max(shownSlots, std::min(plug.port, kSlotCount));
        }
    }

    std::printf("%s\n", WindowTitle(cx.versionText).c_str());
    SlotTableView view(station.Board(), shownSlots, stdout, isatty(STDOUT_FILENO));
    station.SetWaitPassHandler([&] { view.Refresh(); });
    // Every job's verdict and report are taken when it finishes.
    JobReports jobs(station, o.workdir, !o.noReports, o.clean ? SlotCleaned : SlotPassed);
    // Start and Clean also leave the disks they refused (an unsupported controller, a
    // flash the check turned down, no Force-CE routine): each is a disk that did not pass.
    // They are counted, and the verdicts shown, before an eject empties the slots.
    int refusedDisks = -1;
    const auto takeVerdicts = [&] {
        view.PrintVerdicts();
        refusedDisks = 0;
        if (!o.discovery.autoStart)
            for (int s = 0; s < shownSlots; ++s)
                if (station.Job(s).Device != kNoDevice && !jobs.AnyJobOn(s))
                    ++refusedDisks;
    };
    DiscoveryRunOptions discovery = o.discovery;
    if (discovery.produce)
        discovery.beforeEject = takeVerdicts;
    const auto began = std::chrono::steady_clock::now();
    const int rc = RunDiscoveredStation(*assembly, prompt, bus, discovery, [&] { view.Refresh(); });
    if (rc != 0)
        return rc;
    if (o.timing)
        std::printf("station: %.3f s real time from the start-up scan to the last verdict\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    const EjectCount ejects = o.discovery.eject ? PrintEjects(assembly->Model()) : EjectCount{};
    if (!o.discovery.produce) {
        // The disks a folder holds stay its files, ejected or not.
        if (folderDisks && !sim::SaveSimFolder(*folderDisks, &error))
            std::fprintf(stderr, "velmira-cli: cannot save the simulated disks: %s\n", error.c_str());
        std::printf("%d of %d disks ejected\n", ejects.ejected, ejects.tried);
        if (ejects.tried == 0) {
            std::fprintf(stderr, "velmira-cli: no station disk to eject\n");
            return kExitNothingProduced;
        }
        return ejects.ejected == ejects.tried ? 0 : 1;
    }
    if (refusedDisks < 0)
        takeVerdicts();

    const int disks = static_cast<int>(jobs.Finished().size()) + refusedDisks;
    const int passed = jobs.Passed();
    if (folderDisks) {
        if (!sim::SaveSimFolder(*folderDisks, &error))
            std::fprintf(stderr, "velmira-cli: cannot save the simulated disks: %s\n", error.c_str());
    }
    std::string statsError;
    if (!assembly->SaveFlashStatistics(&statsError))
        std::fprintf(stderr, "velmira-cli: %s\n", statsError.c_str());
    std::printf(o.clean ? "%d of %d disks cleaned\n" : "%d of %d disks passed\n", passed, disks);
    // The records are written on their own thread: a database that is down costs the
    // jobs nothing, and what it has not taken waits in the working folder's queue.
    records::RecordKeeper& records = assembly->Records();
    records.RetryNow();
    if (!records.WaitUntilWritten(std::chrono::milliseconds(static_cast<long>(o.recordsWait * 1000))))
        std::printf("%s\n", records::RecordsBehindText(records.Behind()).c_str());
    std::fflush(stdout);
    if (disks == 0) {
        std::fprintf(stderr, "velmira-cli: no disk was %s\n", o.clean ? "cleaned" : "produced");
        return kExitNothingProduced;
    }
    return passed == disks && ejects.ejected == ejects.tried ? 0 : 1;
}

} // namespace

// The options run and clean share: the disks, the working folder and the settings.
void AddStationOptions(CLI::App& command, RunOptions& options)
{
    command.add_option("--simulate", options.simulate,
                       "Simulated disks: a number N (0..16) of fresh disks plugged into bus ports 1..N, or a folder "
                       "of disk files (*.vsd, made from the default model when empty) that keep their flash from "
                       "run to run")
        ->capture_default_str();
    command.add_option("--set", options.sets,
                       "Override a setting of MP.INI for this run (Key=Value or SECTION/Key=Value, repeatable)");
    command.add_option("--workdir", options.workdir,
                       "Working folder with MP.INI (set up on first run); slot reports are saved here")
        ->capture_default_str();
    command.add_option("--clock-scale", options.clockScale,
                       "Simulated disks only: station time runs this many times faster than real time "
                       "(0.01 to 10000)")
        ->capture_default_str()
        ->check(FiniteNumber(0.01, 10000));
    command.add_option("--sim-firmware", options.simFirmware,
                       "Simulated disks only: SLOT=BYTE gives the disk in slot SLOT (1-based) that controller byte")
        ->check([](const std::string& v) { return v.find('=') == std::string::npos ? "expects SLOT=BYTE" : ""; });
    command.add_option("--controller-dir", options.controllerDir,
                       "Folder of the controller maker's files (default: the shipped data/controller)");
    command.add_flag("--device-time", options.deviceTime,
                     "Simulated disks only: each command also costs the time a real disk would take (datasheet "
                     "typicals and a USB 2.0 link), so timings in the logs show what real hardware would need");
    command.add_flag("--no-reports", options.noReports, "Do not save the slot logs as report files");
    command.add_flag("--timing", options.timing,
                     "Print the real time the station took from its start-up scan to the last verdict (without "
                     "starting the program, reading or saving simulated disk files)");
    command.add_option("--records-wait", options.recordsWait,
                       "Seconds to wait at the end for the jobs' records to reach the database (the rest stays "
                       "queued in the working folder for the next start)")
        ->capture_default_str()
        ->check(FiniteNumber(0, 3600));
    command.add_flag("--real", options.discovery.real,
                     "Use the real USB disks of this machine (udev and SG_IO; needs root or CAP_SYS_RAWIO) "
                     "instead of simulated ones");
    command.add_option("--plug", options.discovery.plugs,
                       "Simulated disks only: PORT@SECONDS plugs a new disk into bus port PORT (1..32) at that "
                       "station time (repeatable)");
    command.add_option("--unplug", options.discovery.unplugs,
                       "Simulated disks only: PORT@SECONDS takes the disk out of bus port PORT at that station time "
                       "(repeatable)");
}

void AddEjectFlag(CLI::App& command, RunOptions& options)
{
    command.add_flag("--eject", options.discovery.eject,
                     "At the end press Eject: every disk is let go safely and leaves the bus (a disk something "
                     "holds says who, and fails the run)");
}

void RegisterRunCommand(CLI::App& app)
{
    auto options = std::make_shared<RunOptions>();
    auto* run = app.add_subcommand("run", "Start the station on its disks, press Start and report every slot");
    AddStationOptions(*run, *options);
    run->add_option("--detail", options->detail,
                    "Extra-detail log level 0..2 (on the desktop: Left Ctrl / Left Shift+Ctrl held at Start)")
        ->check(CLI::Range(0, 2));
    run->add_flag("--auto-start", options->discovery.autoStart,
                  "Auto START: keep running and produce every disk that settles, until Ctrl+C (or --run-for)");
    run->add_option("--run-for", options->discovery.runFor,
                    "With --auto-start: end after this many station seconds (at most 1000000)")
        ->check(FiniteNumber(0, 1'000'000));
    run->add_flag("--align-ports", options->discovery.alignPorts,
                  "Port Alignment first: forget the learned USB ports; the disks plugged next take the slots "
                  "in plug order (simulated disks are taken out and plugged back in port order)");
    AddEjectFlag(*run, *options);
    run->callback([options] { SetExitCode(Run(*options)); });
}

void RegisterCleanCommand(CLI::App& app)
{
    auto options = std::make_shared<RunOptions>();
    options->clean = true;
    options->discovery.clean = true;
    auto* clean = app.add_subcommand(
        "clean", "Start the station on its disks, press Clean (erase every block of every disk) and report every slot");
    AddStationOptions(*clean, *options);
    AddEjectFlag(*clean, *options);
    clean->callback([options] { SetExitCode(Run(*options)); });
}

void RegisterEjectCommand(CLI::App& app)
{
    auto options = std::make_shared<RunOptions>();
    options->discovery.produce = false;
    options->discovery.eject = true;
    options->noReports = true;
    auto* eject = app.add_subcommand(
        "eject", "Start the station on its disks and press Eject: every disk is let go safely and leaves the bus; "
                 "exit 1 when a disk refused (the slot says who holds it), 3 when there was none");
    AddStationOptions(*eject, *options);
    eject->callback([options] { SetExitCode(Run(*options)); });
}

} // namespace velmira::cli
