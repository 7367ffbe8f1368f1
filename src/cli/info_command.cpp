// velmira-cli info: the slot information of every station disk found, as the slot
// information dialog shows it (app/slot_information.h), printed under the slot's title.

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/slot_information.h"
#include "app/station_assembly.h"
#include "cli/commands.h"
#include "config/flash_catalogue.h"
#include "config/operator_prompt.h"
#include "device/device_discovery.h"
#include "drive/drive_context.h"
#include "platform/clock.h"
#include "results/slot_board.h"
#include "results/slot_job.h"
#include "sim/sim_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_folder.h"

namespace velmira::cli {

namespace {

struct InfoOptions {
    std::string simulate;  // folder of simulated disk files or models; empty = the real disks
    std::string workdir = ".";
    std::vector<std::string> sets;
    int detail = 0;
    bool real = false;  // the default without --simulate; said for symmetry with run
};

// The log text for a terminal: CR LF line ends become LF.
std::string TerminalText(const std::string& log)
{
    std::string out;
    out.reserve(log.size());
    // A CR is dropped only when an LF follows it; a lone CR stays, also at the very end of the
    // log.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (!(log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n'))
            out += log[i];
    return out;
}

// Scans once and prints the occupied slots in slot order. Returns 1 when the scan finds no station
// disk and 0 otherwise, even if no slot had flash information to show. Closing the devices is left
// to the caller.
int ShowSlots(DeviceDiscovery& discovery, DeviceTree& tree, const StationValues& values, const StationFlags& flags,
              const std::optional<std::vector<CatalogueLine>>& catalogue)
{
    discovery.SetVendorName(std::string(values.settings.VendorName.view()));
    discovery.LoadPortTable();
    if (discovery.ScanDevices() == 0) {
        // The plain list of removable disks tells two cases apart for the operator: no USB disk at
        // all, or USB disks of which none was taken as a station disk.
        const std::vector<RemovableDisk> disks = tree.ListRemovableDisks();
        if (disks.empty()) {
            std::printf("No USB disk found on this machine (disks the system runs from are never offered).\n");
        } else {
            std::printf("No station disk found among the %zu USB disks:\n", disks.size());
            for (const RemovableDisk& disk : disks)
                std::printf("   %s\n", DiskNameText(disk).c_str());
        }
        return 1;
    }
    // Reading the flash information sends no controller routine: no maker files needed.
    const DriveContext context = MakeDriveContext(values, &flags, nullptr);
    // Empty slots are skipped without renumbering the rest, so slot index 4 is printed as Slot-5
    // whatever the slots before it hold.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const DeviceHandle device = discovery.SlotDevice(slot);
        if (device == kNoDevice)
            continue;
        const uint8_t version = discovery.SlotFirmwareVersion(slot);
        std::printf(" Slot-%d: Test Result ... ...\n", slot + 1);
        if (const auto disk = discovery.SlotDisk(slot))
            std::printf("   Disk %s\n", DiskNameText(*disk).c_str());
        // Wider than the 0xA4..0xA7 that arrival handling accepts: 0xA0 is still read here, while
        // 0x90 gets only its controller line. The loop then goes on, so one such disk does not
        // hide the slots after it.
        if (version < 0xA0 || version > 0xAF) {
            std::printf("   Controller 0x%02X: no flash information on this controller.\n\n", version);
            continue;
        }
        std::printf("%s\n", TerminalText(ReadSlotInformation(device, slot, context, catalogue)).c_str());
    }
    return 0;
}

// Assembles a station without a window, shows its slots and returns the exit code: 2 when the
// assembly fails, otherwise what ShowSlots returns. A missing catalogue or an access problem is
// reported on stderr and the scan still runs.
int Info(const InfoOptions& o)
{
    // QCoreApplication keeps using argc and argv for as long as it lives, so they are static, and
    // the name is a writable array because argv holds char pointers.
    static int argc = 1;
    static char name[] = "velmira-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // Ports learned while looking are kept for the command only: MP.INI stays as it is.
    StationAssemblyOptions options;
    options.setup = {o.workdir, {}, o.sets};
    options.sessionPorts = true;
    options.detailLevel = o.detail;
    // Without --simulate neither the clock nor the backend is set, and the assembly goes by its
    // own defaults.
    if (!o.simulate.empty()) {
        options.clock = std::make_shared<ScaledClock>(50.0);
        // The lambda refers to o, which outlives the assembly made in this call. When the folder
        // cannot be plugged in, it returns no backend and the reason is left in error.
        options.backend = [&](std::string* error) -> std::optional<DeviceBackend> {
            auto bus = std::make_shared<sim::SimBus>();
            if (!sim::PlugFolderAsItIs(o.simulate, *bus, kSlotCount, error))
                return std::nullopt;
            return sim::SimulatedBackend(bus);
        };
    }
    // Prompts go to stderr, so stdout carries only the slot listing. Declared before the assembly,
    // the prompt is destroyed after it and the pointer in the options stays valid.
    StreamPrompt prompt(std::cerr, false);
    options.setupPrompt = &prompt;
    std::string error;
    const std::unique_ptr<StationAssembly> assembly = StationAssembly::Build(std::move(options), &error);
    if (!assembly) {
        std::fprintf(stderr, "velmira-cli: %s\n", error.c_str());
        return 2;
    }
    const StationSetup& setup = assembly->Setup();
    const auto catalogue = LoadCatalogue(setup.paths.FlashListPath);
    if (!catalogue)
        std::fprintf(stderr, "velmira-cli: no flash catalogue %s: geometry from the ID bytes only\n",
                     setup.paths.FlashListPath.string().c_str());
    if (const std::string problem = assembly->Tree().AccessProblem(); !problem.empty())
        std::fprintf(stderr, "velmira-cli: %s\n", problem.c_str());
    DeviceDiscovery& discovery = assembly->Model().Discovery();
    const int rc = ShowSlots(discovery, assembly->Tree(), setup.values, assembly->Runtime().Flags(), catalogue);
    // Done while the assembly is still alive, since discovery is only a reference into it.
    discovery.CloseAllDevices();
    return rc;
}

} // namespace

void RegisterInfoCommand(CLI::App& app)
{
    // The parser writes into this object through the references bound below. The callback's copy
    // of the pointer keeps it alive after this function returns, until the command line is parsed.
    auto options = std::make_shared<InfoOptions>();
    auto* info = app.add_subcommand("info", "Show the flash information of every station disk, slot by slot");
    info->add_option("--simulate", options->simulate,
                     "Folder of simulated disks instead of the real ones: its disk files (*.vsd), or one new disk "
                     "per disk model (*.ini), plugged into ports 1..N")
        ->check(CLI::ExistingDirectory);
    // Giving both flags is a parse error; Info() itself goes only by whether the simulate folder
    // is empty.
    info->add_flag("--real", options->real, "Use the real USB disks of this machine (the default without --simulate)")
        ->excludes("--simulate");
    info->add_option("--workdir", options->workdir, "Working folder with MP.INI (set up on first run)")
        ->capture_default_str();
    info->add_option("--set", options->sets, "Override one setting for this command (Key=Value, repeatable)");
    info->add_option("--detail", options->detail, "Extra-detail log level 0..2")->check(CLI::Range(0, 2));
    info->callback([options] { SetExitCode(Info(*options)); });
}

} // namespace velmira::cli
