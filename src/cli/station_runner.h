#pragma once
// The station as velmira-cli runs it on discovered disks: the main window's model with
// its timers on the event loop, the start-up scan, disks that arrive and leave (on a
// schedule for simulated disks), Port Alignment, and Start or Auto START.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/station_assembly.h"
#include "cli/terminal_prompt.h"
#include "sim/sim_bus.h"

namespace velmira::cli {

struct DiscoveryRunOptions {
    bool real = false;                 // Linux disks through udev and SG_IO
    bool autoStart = false;            // produce every disk that settles, until interrupted
    bool alignPorts = false;           // the Port Alignment procedure first
    std::vector<std::string> plugs;    // simulated: "PORT@SECONDS", a new disk plugged then
    std::vector<std::string> unplugs;  // simulated: "PORT@SECONDS", the disk taken out then
    double runFor = 0;                 // Auto START: end after this many station seconds (0 = until Ctrl+C)
    bool clean = false;                // press Clean instead of Start
    bool produce = true;               // press Start (or Clean); false: only look (and eject)
    bool eject = false;                // press Eject at the end and wait for the disks to leave
    std::function<void()> beforeEject;  // called just before Eject (the verdicts, while the slots show them)
};

struct ScheduledPlug {
    int port = 0;
    uint32_t atMs = 0;
};

// "PORT@SECONDS" with a bus port 1..32 and seconds >= 0; false with a reason otherwise.
bool ParsePlugSchedule(const std::string& text, ScheduledPlug& out, std::string* error);

// Runs the assembled station until its production is over (Start: every job done;
// Auto START: interrupted or runFor elapsed). `prompt` is the one the assembly shows
// its messages with; `bus` is the simulated bus, null for real disks. `refresh`
// redraws the slot view. Returns 0, or 2 when the options do not hold.
int RunDiscoveredStation(StationAssembly& assembly, TerminalPrompt& prompt, std::shared_ptr<sim::SimBus> bus,
                         const DiscoveryRunOptions& options, const std::function<void()>& refresh);

} // namespace velmira::cli
