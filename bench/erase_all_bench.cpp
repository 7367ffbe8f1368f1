// The station's side of Clean's erase-all against the simulator.
//
// Goal: over a 4 GB model of 32,768 blocks (four chip enables) with device time off,
// the host side of an erase-all costs a small share of what the simulator spends on
// the same commands. Counters: host_ms (an erase-all over a controller that answers at
// once), sim_ms (the same over the simulator, less the host side),
// host_share = host_ms / sim_ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "config/station_setup.h"
#include "support/scripted_transport.h"
#include "format/erase.h"
#include "sim/sim_transport.h"

namespace velmira {
namespace {

using Clock = std::chrono::steady_clock;

// A 0xA6 controller with four Samsung 1 GB chips that answers every command at once:
// what is left of an erase-all over it is the station's own work.
class InstantController final : public ScsiTransport {
public:
    bool Execute(DeviceHandle, ScsiCommand& c) override
    {
        if (c.direction == DataDirection::In)
            std::memset(c.data, 0, c.length);
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x02 && c.length > 0)
            c.data[0] = 0xA6;
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x68 && c.length >= 512) {
            std::memset(c.data, 0xFF, c.length);
            for (int ce = 0; ce < 4; ++ce) {
                const uint8_t id[6] = {0, 0xEC, 0xD3, 0x51, 0x95, 0x58};
                std::memcpy(c.data + ce * 6, id, sizeof id);
            }
            c.data[48] = 0x55;
            c.data[49] = 0xAA;
        }
        return true;
    }
    const char* Name() const override { return "instant"; }
};

void BM_EraseAll32K(benchmark::State& state)
{
    DriveContext context;
    context.Controller = ControllerData::Load(DefaultDataDir() / "controller");

    auto instant = std::make_shared<InstantController>();

    auto bus = std::make_shared<sim::SimBus>();
    sim::SimDiskModel model;
    model.firmwareByte = 0xA6;
    model.ceCount = 4;  // 4 x EC D3 51 95 58: 32,768 blocks of 64 x 2 KB pages
    model.faults.factoryBadPermille = 5;
    const DeviceHandle handle = bus->Plug(1, std::make_shared<sim::SimDisk>(model));
    bus->DiskAt(1)->SetRecordLimit(16);
    auto simulated = std::make_shared<sim::SimTransport>(bus);

    auto pass = [&](std::shared_ptr<ScsiTransport> transport, DeviceHandle device) {
        test::TransportScope scope(std::move(transport));
        CErase drive(device, context);
        const auto start = Clock::now();
        if (drive.EraseAll() != 1)
            state.SkipWithError("the erase-all did not finish");
        return Clock::now() - start;
    };
    auto host = Clock::duration::max(), total = Clock::duration::max();
    for (auto _ : state) {
        host = std::min(host, pass(instant, 1));
        total = std::min(total, pass(simulated, handle));
    }
    const double hostMs = std::chrono::duration<double, std::milli>(host).count();
    const double simMs = std::max(0.0, std::chrono::duration<double, std::milli>(total).count() - hostMs);
    state.counters["host_ms"] = hostMs;
    state.counters["sim_ms"] = simMs;
    state.counters["host_share"] = simMs > 0 ? hostMs / simMs : 0;
}
BENCHMARK(BM_EraseAll32K)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace velmira
