#include "cli/station_runner.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "app/serve_events.h"
#include "platform/clock.h"

namespace velmira::cli {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted = true; }

// How long Start waits for a scheduled change that never comes (a plug into a taken
// port, an unplug of an empty one), in station ms after its time.
constexpr uint32_t kMissingChangeGraceMs = 10000;

// How long the disks an eject let go have to leave, in station ms.
constexpr uint32_t kEjectRemovalWaitMs = 10000;

// The Eject button, then the removal notices of the disks it let go.
void EjectAndWait(StationModel& model)
{
    if (!model.Buttons().eject) {
        std::fprintf(stderr, "velmira-cli: no station disk to eject\n");
        return;
    }
    model.PressEject();
    Clock& clock = StationClock();
    const uint32_t from = clock.TickCount();
    Station& station = model.StationRuntime();
    ServeEventsUntil([&] {
        if (clock.TickCount() - from >= kEjectRemovalWaitMs)
            return true;
        for (int s = 0; s < kSlotCount; ++s) {
            const auto& eject = model.LastEject()[s];
            if (eject && eject->outcome == SlotEject::Outcome::Ejected && station.Job(s).Device != kNoDevice)
                return false;
        }
        return true;
    });
}

} // namespace

bool ParsePlugSchedule(const std::string& text, ScheduledPlug& out, std::string* error)
{
    const auto at = text.find('@');
    try {
        if (at == std::string::npos)
            throw std::invalid_argument(text);
        std::size_t used = 0;
        const int port = std::stoi(text.substr(0, at), &used);
        if (used != at || port < 1 || port > sim::SimBus::kMaxPort)
            throw std::out_of_range(text);
        const std::string when = text.substr(at + 1);
        const double seconds = std::stod(when, &used);
        if (used != when.size() || !(seconds >= 0 && seconds <= 86400))  // also refuses nan
            throw std::out_of_range(text);
        out.port = port;
        out.atMs = static_cast<uint32_t>(seconds * 1000);
        return true;
    } catch (const std::exception&) {
        if (error)
            *error = "expects PORT@SECONDS with a port 1.." + std::to_string(sim::SimBus::kMaxPort) +
                     " and 0..86400 seconds, got \"" + text + "\"";
        return false;
    }
}

int RunDiscoveredStation(StationAssembly& assembly, TerminalPrompt& prompt, std::shared_ptr<sim::SimBus> bus,
                         const DiscoveryRunOptions& options, const std::function<void()>& refresh)
{
    std::vector<ScheduledPlug> plugs;
    std::vector<ScheduledPlug> unplugs;
    for (auto [items, list] : {std::pair{&options.plugs, &plugs}, std::pair{&options.unplugs, &unplugs}}) {
        for (const std::string& text : *items) {
            ScheduledPlug plug;
            std::string error;
            if (!ParsePlugSchedule(text, plug, &error)) {
                std::fprintf(stderr, "velmira-cli: --plug/--unplug %s\n", error.c_str());
                return 2;
            }
            list->push_back(plug);
        }
    }
    if (!bus && (!plugs.empty() || !unplugs.empty())) {
        std::fprintf(stderr, "velmira-cli: --plug and --unplug are for simulated disks\n");
        return 2;
    }

    Station& station = assembly.Runtime();
    StationModel& model = assembly.Model();
    NoticeCountingTree& tree = assembly.Tree();

    QTimer view;
    QObject::connect(&view, &QTimer::timeout, [&] { refresh(); });
    QObject::connect(&model, &StationModel::windowChanged, [&] { refresh(); });
    view.start(50);

    model.InitMainWindow();
    ServeEventsUntil([&] { return model.StartupScanDone(); });

    // When the last scheduled change of the bus happens, in station ms from now, and
    // how many arrivals and removals the schedules make.
    uint32_t lastChangeMs = 0;
    int expectedArrivals = 0;
    int expectedRemovals = 0;
    if (options.alignPorts) {
        // The disks the simulated operator took out; the prompt hook fills it during
        // AlignPorts, so it lives as long as the hook.
        std::vector<std::pair<int, std::shared_ptr<sim::SimDisk>>> removed;
        if (bus) {
            // A simulated operator: removes every disk at the first message and plugs
            // them back one at a time, a station second apart, after the second.
            prompt.onMessage = [&](int n) {
                if (n == 1) {
                    for (const auto& disk : bus->Present())
                        removed.emplace_back(disk.port, bus->Unplug(disk.port));
                    ServeEventsUntil([&] { return model.Discovery().DeviceCount() == 0; });
                } else if (n == 2) {
                    for (auto& [port, disk] : removed) {
                        lastChangeMs += 1000;
                        bus->SchedulePlug(port, disk, lastChangeMs);
                        ++expectedArrivals;
                    }
                }
            };
        }
        model.AlignPorts();
        prompt.onMessage = nullptr;
    }
    if (bus) {
        for (const ScheduledPlug& plug : plugs) {
            sim::SimDiskModel disk = sim::DefaultModel();
            disk.seed += static_cast<uint64_t>(plug.port);
            bus->SchedulePlug(plug.port, std::make_shared<sim::SimDisk>(disk), plug.atMs);
            lastChangeMs = std::max(lastChangeMs, plug.atMs);
            ++expectedArrivals;
        }
        for (const ScheduledPlug& unplug : unplugs) {
            bus->ScheduleUnplug(unplug.port, unplug.atMs);
            lastChangeMs = std::max(lastChangeMs, unplug.atMs);
            ++expectedRemovals;
        }
    }
    // The alignment's arrivals were counted from its start; the schedules from now.
    const int arrivalsBefore = options.alignPorts ? 0 : tree.Arrivals();
    const int removalsBefore = tree.Removals();
    const auto scheduleSeen = [&] {
        return tree.Arrivals() - arrivalsBefore >= expectedArrivals &&
               tree.Removals() - removalsBefore >= expectedRemovals;
    };

    Clock& clock = StationClock();
    const uint32_t startMs = clock.TickCount();
    const auto elapsedMs = [&] { return clock.TickCount() - startMs; };
    g_interrupted = false;
    auto* previous = std::signal(SIGINT, OnInterrupt);
    // Ctrl+C is the Stop button: the launch wait serves events, so this timer also
    // fires while Start or Clean waits for its jobs.
    QTimer stopButton;
    QObject::connect(&stopButton, &QTimer::timeout, [&] {
        if (g_interrupted && station.Flags().Busy())
            model.PressStop();
    });
    stopButton.start(50);

    if (options.autoStart) {
        model.SetAutoStart(true);
        ServeEventsUntil([&] {
            return g_interrupted.load() || (options.runFor > 0 && elapsedMs() >= options.runFor * 1000);
        });
        station.Stop();
        ServeEventsUntil([&] { return !station.Flags().Busy(); });
    } else {
        // Start once every scheduled disk has come and settled, and the arrival tick has
        // enabled Start (it does so on the first tick with nothing settling).
        ServeEventsUntil([&] {
            return g_interrupted.load() ||
                   (elapsedMs() >= lastChangeMs + (lastChangeMs ? 500 : 0) &&
                    (scheduleSeen() || elapsedMs() >= lastChangeMs + kMissingChangeGraceMs) &&
                    !model.AnySlotSettling() && (model.Buttons().start || model.Discovery().DeviceCount() == 0));
        });
        if (!options.produce || g_interrupted)
            ;
        else if (options.clean && model.Buttons().clean)
            model.PressClean();
        else if (!options.clean && model.Buttons().start)
            model.PressStart();
        else
            std::fprintf(stderr, "velmira-cli: no station disk to %s\n", options.clean ? "clean" : "produce");
    }
    if (options.eject && !g_interrupted) {
        if (options.beforeEject)
            options.beforeEject();
        EjectAndWait(model);
    }
    std::signal(SIGINT, previous);
    refresh();
    model.OnDestroy();
    return 0;
}

} // namespace velmira::cli
