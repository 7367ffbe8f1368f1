#pragma once
// The station as velmira-cli runs it on discovered disks: the main window's model with
// its timers on the event loop, the start-up scan, disks that arrive and leave (on a
// schedule for simulated disks), Port Alignment, and Start or Auto START.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_info.h"
#include "app/station.h"
#include "config/station_setup.h"
#include "sim/sim_bus.h"

namespace velmira::cli {

struct DiscoveryRunOptions {
    bool real = false;                 // Linux disks through udev and SG_IO
    bool autoStart = false;            // produce every disk that settles, until interrupted
    bool alignPorts = false;           // the Port Alignment procedure first
    std::vector<std::string> plugs;    // simulated: "PORT@SECONDS", a new disk plugged then
    std::vector<std::string> unplugs;  // simulated: "PORT@SECONDS", the disk taken out then
    double runFor = 0;                 // Auto START: end after this many station seconds (0 = until Ctrl+C)
};

struct ScheduledPlug {
    int port = 0;
    uint32_t atMs = 0;
};

// "PORT@SECONDS" with a bus port 1..32 and seconds >= 0; false with a reason otherwise.
bool ParsePlugSchedule(const std::string& text, ScheduledPlug& out, std::string* error);

// Runs the station until its production is over (Start: every job done; Auto START:
// interrupted or runFor elapsed). `bus` is the simulated bus, null for real disks.
// `setup` gives the station's paths and its station file as read at start-up.
// `texts` answers the operator texts; `refresh` redraws the slot view. Returns 0, or 2
// when the options do not hold.
int RunDiscoveredStation(Station& station, std::shared_ptr<sim::SimBus> bus, const StationSetup& setup,
                         const DiscoveryRunOptions& options, const TextLookup& texts,
                         const std::function<void()>& refresh);

} // namespace velmira::cli
