// Simulator command rate and the cost of a whole sorting pass.
//
// Goals: a full sorting pass (test 1, 2, 3) over a 4 GB model of 32,768 blocks costs
// under 2 s of CPU; a fresh 32 GB model holds under 64 MB.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

#include "device/scsi_commands.h"
#include "sim/sim_transport.h"
#include "sim/station_side.h"
#include "support/scripted_transport.h"

namespace velmira::sim::test {
namespace {

struct Bench {
    explicit Bench(SimDiskModel model)
        : bus(std::make_shared<SimBus>()), scope(std::make_shared<SimTransport>(bus)),
          handle(bus->Plug(1, std::make_shared<SimDisk>(std::move(model))))
    {
        bus->DiskAt(1)->SetRecordLimit(16);
    }
    std::shared_ptr<SimBus> bus;
    velmira::test::TransportScope scope;
    DeviceHandle handle;
};

void BM_Write10_32K(benchmark::State& state)
{
    Bench b(DefaultModel());
    std::vector<uint8_t> data(32 * 1024, 0x5A);
    const uint32_t span = b.bus->DiskAt(1)->LogicalSectors() / 64;
    uint32_t i = 0;
    for (auto _ : state) {
        if (!Write10(b.handle, (i++ % span) * 64, 64, data.data()))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32 * 1024);
}
BENCHMARK(BM_Write10_32K);

void BM_Read10_32K(benchmark::State& state)
{
    Bench b(DefaultModel());
    std::vector<uint8_t> data(32 * 1024, 0x5A);
    for (uint32_t i = 0; i < 4096; ++i)
        Write10(b.handle, i * 64, 64, data.data());
    uint32_t i = 0;
    for (auto _ : state) {
        if (!Read10(b.handle, (i++ % 4096) * 64, 64, data.data()))
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32 * 1024);
}
BENCHMARK(BM_Read10_32K);

// Flash sector commands of 32 KB data (64 sectors, with their spare blocks).
void BM_FlashWriteRead_32K(benchmark::State& state)
{
    Bench b(DefaultModel());
    std::vector<uint8_t> data((64 + 16) * 512, 0x3C);
    const uint32_t blocks = 8192;
    uint32_t block = 1;
    for (auto _ : state) {
        // 64 sectors = 16 pages: four commands fill one 64-page block, then it is erased.
        const uint32_t page = (state.iterations() % 4) * 16;
        const uint32_t address = (block * 64 + page) * 4;
        SendOut(b.handle, SectorCdb(0x09, true, 64, address), data);
        SendIn(b.handle, SectorCdb(0x0A, true, 64, address), data);
        if (page == 48) {
            SendNone(b.handle, EraseCdb(block * 256));
            block = block % (blocks - 1) + 1;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 1024);
}
BENCHMARK(BM_FlashWriteRead_32K);

// One pass of sorting method "7-Normal Test(111)" with one pattern, the way the
// station sends it: test 1 over every block, test 2 (program mode 0, every page of
// every block, three sub-patterns), test 3 with its RAM reads.
void BM_SortingPass4GB(benchmark::State& state)
{
    SimDiskModel model;
    model.firmwareByte = 0xA6;
    model.ceCount = 4;  // 4 x EC D3 51 95 58: 32,768 blocks of 64 x 2 KB pages
    model.faults.factoryBadPermille = 5;
    const uint32_t ppb = 64, perCe = 8192, ces = 4;
    std::vector<uint8_t> pages(64);
    for (uint32_t i = 0; i < 64; ++i)
        pages[i] = static_cast<uint8_t>(i);
    const uint32_t batch = 1024 / 64;
    Bench b(model);
    auto erase = RoutinePage("routine-erase-read-a6.bin", 2048);
    auto program = RoutinePage("routine-program-a6.bin", 2048);
    auto read = RoutinePage("routine-erase-read-a6.bin", 2048);
    PutTestPages(program, pages);
    PutTestPages(read, pages);
    std::vector<uint8_t> pattern(1536);
    uint64_t deviceUs = 0;
    for (auto _ : state) {
        const uint64_t before = b.bus->DiskAt(1)->DeviceTimeUs();
        uint64_t errors = 0;
        for (uint32_t ce = 0; ce < ces; ++ce)
            for (uint32_t start = 0; start < perCe; start += 128) {
                PutBe24(erase.data() + 1908, (start + perCe / 2) * ppb);
                SendOut(b.handle, TestCdb(0, static_cast<uint8_t>(ce), start * ppb, ppb, 0, 0, 128), erase);
            }
        for (uint32_t ce = 0; ce < ces; ++ce)
            for (uint32_t k = 0; k < 3; ++k) {
                for (std::size_t i = 0; i < pattern.size(); ++i)
                    pattern[i] = static_cast<uint8_t>((i * 29 + k) ^ (k == 2 ? 0x55 : k ? 0xFF : 0));
                UploadPattern(b.handle, pattern);
                for (uint32_t start = k; start < perCe; start += 3 * batch) {
                    const uint32_t units = start + 3 * batch <= perCe ? batch : (perCe - start + 2) / 3;
                    PutBe24(program.data() + 1908, (start + perCe / 2) * ppb);
                    SendOut(b.handle, TestCdb(0, static_cast<uint8_t>(ce), start * ppb, ppb, 64, 0,
                                              static_cast<uint8_t>(units)),
                            program);
                }
            }
        for (uint32_t ce = 0; ce < ces; ++ce)
            for (uint32_t start = 0; start < perCe; start += batch) {
                SendOut(b.handle, TestCdb(1, static_cast<uint8_t>(ce), start * ppb, ppb, 64, 0, batch), read);
                for (uint32_t at : {0xA000u, 0xA200u})
                    for (uint8_t c : ReadRam(b.handle, at))
                        errors += c;
            }
        benchmark::DoNotOptimize(errors);
        deviceUs = b.bus->DiskAt(1)->DeviceTimeUs() - before;
    }
    // What the pass would take on a real disk.
    state.counters["device_s"] = static_cast<double>(deviceUs) / 1e6;
}
BENCHMARK(BM_SortingPass4GB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A fresh 32 GB model (8 x EC D7 55 B6 78): the heap it holds as the allocator counts
// it (heap_MB, goal under 64 MB) and as the disk reports it (reported_MB).
void BM_Fresh32GBModel(benchmark::State& state)
{
    SimDiskModel model;
    model.firmwareByte = 0xA7;
    model.chipId = {0xEC, 0xD7, 0x55, 0xB6, 0x78};
    model.ceCount = 8;
    std::size_t reported = 0, allocated = 0;
    for (auto _ : state) {
        const std::size_t before = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
        auto disk = std::make_shared<SimDisk>(model);
        allocated = ::mallinfo2().uordblks + ::mallinfo2().hblkhd - before;
        reported = disk->MemoryBytes();
        benchmark::DoNotOptimize(disk);
    }
    state.counters["heap_MB"] = static_cast<double>(allocated) / (1 << 20);
    state.counters["reported_MB"] = static_cast<double>(reported) / (1 << 20);
}
BENCHMARK(BM_Fresh32GBModel)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmira::sim::test
