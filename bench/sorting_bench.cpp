// The station's side of a sorting run against the simulator, and the sorting times the
// log shows under the device-time model.
//
// BM_SortingRunHostShare: method 9 ("7-Normal Test(111)", every page, one pattern) on a
// 1 GB MLC model (4096 blocks x 128 pages) through the whole engine (passes, page-mode
// choice, conversion with the best-block search and the sorting table). Goal: the host
// side (command building, RAM transfers, folding, conversion) is a small share of what
// the simulator spends on the same commands. Counters: host_ms (the run over a
// controller that answers at once), sim_ms (the run's commands sent again straight to
// the simulator's bus, data phases as recorded), host_share = host_ms / sim_ms.
//
// BM_SortingDeviceTime: method 9 on the 4 GB MLC model (16,384 blocks) with device time
// charged to the station clock, as `run --device-time` does. Goal: the test times the
// log shows ("$$$ Test-n takes") follow the simulator's device-time model. Counters:
// logged_ms (sum of the logged test times), device_ms (device time of the run's
// commands), ratio = logged_ms / device_ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "drive/drive_log.h"
#include "platform/clock.h"
#include "sim/sim_bus.h"
#include "sim/sim_model_file.h"
#include "sorting/sorting_engine.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The simulator's transport, keeping every command with its data out so that the
// simulator's own cost can be timed by sending them again straight to the bus.
class RecordingTransport final : public ScsiTransport {
public:
    explicit RecordingTransport(std::shared_ptr<sim::SimBus> bus) : bus_(std::move(bus)) {}
    bool Execute(DeviceHandle device, ScsiCommand& command) override
    {
        Recorded r{command.cdb, command.direction, command.length, {}};
        if (command.direction == DataDirection::Out && command.length != 0)
            r.data.assign(command.data, command.data + command.length);
        commands_.push_back(std::move(r));
        return bus_->Execute(device, command);
    }
    const char* Name() const override { return "recording simulator"; }

    // The controller resets are left out: the disk would be off the bus for the
    // commands after them, which the station waited for.
    SteadyClock::duration Replay(const std::atomic<DeviceHandle>& device)
    {
        std::vector<uint8_t> buffer(kMaxDataPhase, 0);
        const auto start = SteadyClock::now();
        for (const Recorded& r : commands_) {
            if (r.cdb[0] == 0xFF && r.cdb[1] == 0x1D)
                continue;
            ScsiCommand c;
            c.cdb = r.cdb;
            c.direction = r.direction;
            c.length = r.length;
            if (r.direction == DataDirection::Out && r.length != 0)
                std::memcpy(buffer.data(), r.data.data(), r.length);
            c.data = r.length ? buffer.data() : nullptr;
            benchmark::DoNotOptimize(bus_->Execute(device.load(), c));
        }
        return SteadyClock::now() - start;
    }
    std::size_t Count() const { return commands_.size(); }

private:
    struct Recorded {
        Cdb cdb;
        DataDirection direction;
        uint32_t length;
        std::vector<uint8_t> data;
    };
    std::shared_ptr<sim::SimBus> bus_;
    std::vector<Recorded> commands_;
};

// A controller that answers every command at once (data in: zeros).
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

sim::SimDiskModel LoadModel(const char* name)
{
    std::string error;
    auto model = sim::LoadModelFile(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim" / name, &error);
    return model ? *model : sim::DefaultModel();
}

// One drive on one simulated disk, identified, with a sorting run over its records.
struct SortingBench {
    explicit SortingBench(const char* modelFile)
        : bus(std::make_shared<sim::SimBus>()), recorder(std::make_shared<RecordingTransport>(bus))
    {
        // After a controller reset the disk comes back under a new handle, which the
        // drive follows as a job's drive does.
        bus->SetListener([this](const sim::SimBusEvent& e) {
            if (e.kind == sim::SimBusEvent::Kind::Arrived)
                live.store(e.disk.handle);
        });
        handle = bus->Plug(1, std::make_shared<sim::SimDisk>(LoadModel(modelFile)));
        live.store(handle);
        bus->DiskAt(1)->SetRecordLimit(16);
        context.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
        test::TransportScope scope(recorder);
        drive = std::make_unique<CDrive>(handle, context);
        drive->LiveDevice = &live;
        drive->Flash.SectorsPerPage = 0;
        drive->Flash.BlockKB = 0;
        drive->IdentifyFlash();
        drive->Log = &log;
        settings.SortingMethodIndex = 9;
    }

    int Sort(SortingSteps& steps)
    {
        log.Clear();
        drive->ErrorCode = 0;
        MarkAllUsable(maps.GoodBlockMap);
        sorting = SortingState{};
        system = SystemBlocks{};
        SortingRun run{*drive, maps, sorting, system, settings};
        return RunSorting(run, drive->Flash.SectorsPerPage, steps);
    }

    std::shared_ptr<sim::SimBus> bus;
    std::shared_ptr<RecordingTransport> recorder;
    DeviceHandle handle;
    std::atomic<DeviceHandle> live{kNoDevice};
    DriveContext context;
    std::unique_ptr<CDrive> drive;
    StringLog log;
    BlockMaps maps;
    SortingState sorting;
    SystemBlocks system;
    SortingSettings settings;
};

void BM_SortingRunHostShare(benchmark::State& state)
{
    SetStationClock(std::make_shared<ScaledClock>(1000.0));
    SortingBench b("samsung-mlc-1g.ini");
    {
        test::TransportScope scope(b.recorder);
        b.Sort(BuiltInSortingSteps());
    }
    if (b.drive->ErrorCode != 0)
        state.SkipWithError(("the run failed: " + b.log.Text().substr(0, 400)).c_str());
    auto instant = std::make_shared<InstantTransport>();
    auto host = SteadyClock::duration::max(), simulated = SteadyClock::duration::max();
    for (auto _ : state) {
        {
            test::TransportScope scope(instant);
            const auto start = SteadyClock::now();
            b.Sort(BuiltInSortingSteps());
            host = std::min(host, SteadyClock::now() - start);
        }
        simulated = std::min(simulated, b.recorder->Replay(b.live));
    }
    const double hostMs = std::chrono::duration<double, std::milli>(host).count();
    const double simMs = std::chrono::duration<double, std::milli>(simulated).count();
    state.counters["commands"] = static_cast<double>(b.recorder->Count());
    state.counters["host_ms"] = hostMs;
    state.counters["sim_ms"] = simMs;
    state.counters["host_share"] = simMs > 0 ? hostMs / simMs : 0;
    SetStationClock(std::make_shared<RealClock>());
}
BENCHMARK(BM_SortingRunHostShare)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine with page-mode and conversion steps that send nothing: the run's
// commands are the tests' own.
struct TestsOnly : SortingSteps {
    uint32_t AutoSelectPageMode(SortingRun&, int, uint32_t, bool) override { return 0; }
    void ConvertToGoodBlockMap(SortingRun&, uint32_t) override {}
};

long LoggedTestMs(const std::string& log)
{
    long sum = 0;
    for (std::size_t at = log.find(" takes "); at != std::string::npos; at = log.find(" takes ", at + 1))
        sum += std::stol(log.substr(at + 7));
    return sum;
}

void BM_SortingDeviceTime(benchmark::State& state)
{
    for (auto _ : state) {
        // Real time counts 1:1 besides the charged device time; the run's host time
        // is a few seconds against about half an hour of device time.
        SetStationClock(std::make_shared<ScaledClock>(1.0, true));
        SortingBench b("samsung-mlc-4g-4ce.ini");
        b.bus->DiskAt(1)->SetRecordLimit(1u << 20);
        test::TransportScope scope(b.recorder);
        const uint64_t before = b.bus->DiskAt(1)->CommandCount();
        TestsOnly steps;
        b.Sort(steps);
        uint64_t deviceUs = 0;
        for (const sim::CommandRecord& r : b.bus->DiskAt(1)->Commands())
            if (r.sequence >= before && r.cdb[1] != 0x1D)  // the reset between the tests is not a test's
                deviceUs += r.deviceUs;
        const double logged = static_cast<double>(LoggedTestMs(b.log.Text()));
        const double device = static_cast<double>(deviceUs) / 1000.0;
        state.counters["logged_ms"] = logged;
        state.counters["device_ms"] = device;
        state.counters["ratio"] = device > 0 ? logged / device : 0;
        SetStationClock(std::make_shared<RealClock>());
    }
}
BENCHMARK(BM_SortingDeviceTime)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velmira
