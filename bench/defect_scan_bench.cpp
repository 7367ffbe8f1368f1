// The station's side of the defect scan and the bulk erase against the simulator.
//
// Goal: over a 4 GB model of 32,768 blocks with device time off, the host side of a
// full scan with erase (and of an erase of every usable block) costs a small share of
// what the simulator itself spends on the same commands. Counters: host_ms (a pass over
// a controller that answers at once), sim_ms (the commands of a pass over the simulator
// sent straight to its bus), host_share = host_ms / sim_ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "drive/drive.h"
#include "format/defect_scan.h"
#include "format/scripted_flash.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

using Clock = std::chrono::steady_clock;

// The simulator's transport, keeping the commands of a pass so that the simulator's
// own cost can be timed by sending them again straight to the bus.
class RecordingTransport final : public ScsiTransport {
public:
    explicit RecordingTransport(std::shared_ptr<sim::SimBus> bus) : bus_(std::move(bus)) {}
    bool Execute(DeviceHandle device, ScsiCommand& command) override
    {
        if (recording_)
            commands_.push_back({command.cdb, command.direction, command.length});
        return bus_->Execute(device, command);
    }
    const char* Name() const override { return "recording simulator"; }

    void Record()
    {
        commands_.clear();
        recording_ = true;
    }
    // Sends the recorded commands again, directly to the bus (data phases to and from
    // one buffer), and gives the time they took.
    Clock::duration Replay(DeviceHandle device)
    {
        recording_ = false;
        std::vector<uint8_t> buffer(kMaxDataPhase, 0xFF);
        const auto start = Clock::now();
        for (const Recorded& r : commands_) {
            ScsiCommand c;
            c.cdb = r.cdb;
            c.direction = r.direction;
            c.length = r.length;
            c.data = r.length ? buffer.data() : nullptr;
            benchmark::DoNotOptimize(bus_->Execute(device, c));
        }
        return Clock::now() - start;
    }
    std::size_t Count() const { return commands_.size(); }

private:
    struct Recorded {
        Cdb cdb;
        DataDirection direction;
        uint32_t length;
    };
    std::shared_ptr<sim::SimBus> bus_;
    std::vector<Recorded> commands_;
    bool recording_ = false;
};

// A controller that answers every command at once with good status (data in: zeros):
// what is left of a pass over it is the station's own work.
class InstantTransport final : public ScsiTransport {
public:
    bool Execute(DeviceHandle, ScsiCommand& command) override
    {
        if (command.direction == DataDirection::In)
            std::memset(command.data, 0, command.length);
        return true;
    }
    const char* Name() const override { return "instant"; }
};

struct ScanBench {
    explicit ScanBench(uint8_t firmware)
        : bus(std::make_shared<sim::SimBus>()), recorder(std::make_shared<RecordingTransport>(bus)),
          instant(std::make_shared<InstantTransport>())
    {
        sim::SimDiskModel model;
        model.firmwareByte = firmware;
        model.ceCount = 4;  // 4 x EC D3 51 95 58: 32,768 blocks of 64 x 2 KB pages
        model.faults.factoryBadPermille = 5;
        handle = bus->Plug(1, std::make_shared<sim::SimDisk>(model));
        bus->DiskAt(1)->SetRecordLimit(16);
        test::TransportScope scope(recorder);
        drive = std::make_unique<CDrive>(handle, DriveContext{});
        test::SetGeometry(*drive, {8192, 8192, 8192, 8192});
    }

    // Each iteration times one pass over the instant controller (the host side) and the
    // commands of a pass over the simulator sent straight to its bus (the simulator's
    // side); the counters keep the fastest of each, the least disturbed by other load.
    template <class Pass>
    void Measure(benchmark::State& state, Pass pass)
    {
        auto run = [&] {
            MarkAllUsable(maps.GoodBlockMap);
            drive->Flash.GoodBlocks = drive->Flash.TotalBlocks;
            const auto start = Clock::now();
            if (!pass())
                state.SkipWithError("the pass did not finish");
            return Clock::now() - start;
        };
        {
            test::TransportScope scope(recorder);
            recorder->Record();
            run();
        }
        auto host = Clock::duration::max(), simulated = Clock::duration::max();
        for (auto _ : state) {
            {
                test::TransportScope scope(instant);
                host = std::min(host, run());
            }
            simulated = std::min(simulated, recorder->Replay(handle));
        }
        const double hostMs = std::chrono::duration<double, std::milli>(host).count();
        const double simMs = std::chrono::duration<double, std::milli>(simulated).count();
        state.counters["commands"] = static_cast<double>(recorder->Count());
        state.counters["host_ms"] = hostMs;
        state.counters["sim_ms"] = simMs;
        state.counters["host_share"] = simMs > 0 ? hostMs / simMs : 0;
    }

    std::shared_ptr<sim::SimBus> bus;
    std::shared_ptr<RecordingTransport> recorder;
    std::shared_ptr<InstantTransport> instant;
    DeviceHandle handle;
    std::unique_ptr<CDrive> drive;
    BlockMaps maps;
    SystemBlocks system;
};

// Firmware 0xA0: every good block is erased by the host after its scan.
void BM_ScanAllBlocks32K(benchmark::State& state)
{
    ScanBench b(0xA0);
    b.Measure(state, [&] { return ScanAllBlocks(*b.drive, b.maps, b.system) == 1; });
}
BENCHMARK(BM_ScanAllBlocks32K)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EraseUsableBlocks32K(benchmark::State& state)
{
    ScanBench b(0xA4);
    b.Measure(state, [&] { return EraseAllBlocks(*b.drive, b.maps, b.system, EraseMode::UsableBlocks) == 1; });
}
BENCHMARK(BM_EraseUsableBlocks32K)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace velmira
