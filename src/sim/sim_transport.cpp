/*
 * Plugs copies of one model into consecutive ports, the first keeping the model's own seed, and
 * counts only those the bus accepted.
 */
#include "sim/sim_transport.h"

namespace velmira::sim {

int PlugModelDisks(SimBus& bus, const SimDiskModel& model, int count)
{
    int plugged = 0;
    for (int i = 0; i < count && i < SimBus::kMaxPort; ++i) {
        SimDiskModel m = model;
        m.seed = model.seed + static_cast<uint64_t>(i);
        if (bus.Plug(i + 1, std::make_shared<SimDisk>(std::move(m))) != kNoDevice)
            ++plugged;
    }
    return plugged;
}

} // namespace velmira::sim
