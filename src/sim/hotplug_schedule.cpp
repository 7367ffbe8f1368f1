/*
 * Reads the schedule text line by line into a local list of events and hands that list to the bus
 * only after the last line has parsed, which is how a bad line late in the text leaves the bus
 * untouched.
 */
#include "sim/hotplug_schedule.h"

#include <sstream>
#include <vector>

namespace velmira::sim {

bool ApplyHotPlugSchedule(SimBus& bus, std::string_view text, std::string* error)
{
    struct Event {
        bool plug;
        int port;
        uint32_t at;
        std::shared_ptr<SimDisk> disk;
    };
    std::vector<Event> events;
    std::istringstream lines{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        std::string verb, atWord, rest;
        long long port = 0, at = 0;
        if (!(in >> verb) || verb[0] == '#')
            continue;
        // Reading one more word has to fail, so "plug 3 at 9000 x" is refused. The time is held in
        // a long long and limited to 32 bits, so the cast below cannot wrap.
        const bool ok = (verb == "plug" || verb == "unplug") && (in >> port) && (in >> atWord) && atWord == "at" &&
                        (in >> at) && !(in >> rest) && port >= 1 && port <= SimBus::kMaxPort && at >= 0 &&
                        at <= 0xFFFFFFFFll;
        Event e{verb == "plug", static_cast<int>(port), static_cast<uint32_t>(at), nullptr};
        // The event keeps its own reference to the disk from here on, because an unplug earlier in
        // the schedule may have emptied the port by then.
        if (ok && e.plug && !(e.disk = bus.DiskAt(e.port))) {
            if (error)
                *error = "line " + std::to_string(number) + ": no disk in port " + std::to_string(port) + " to plug";
            return false;
        }
        if (!ok) {
            if (error)
                *error = "line " + std::to_string(number) + ": expected \"plug PORT at MS\" or \"unplug PORT at MS\"";
            return false;
        }
        events.push_back(std::move(e));
    }
    for (auto& e : events) {
        if (e.plug)
            bus.SchedulePlug(e.port, std::move(e.disk), e.at);
        else
            bus.ScheduleUnplug(e.port, e.at);
    }
    return true;
}

} // namespace velmira::sim
