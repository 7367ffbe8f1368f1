// The host side of a sorting run's conversion over 32,768 blocks of 128 pages (a 4 MB
// page error map): the automatic page-mode choice with every set counted, then the
// conversion into the good-block map with the sorting table and the statistics,
// against a disk that answers every command at once. Beside it, on the same run, one
// sequential pass over the same map (counting the pages above the ECC level).
//
// Goal: the conversion within 10 x the sequential pass ("ratio" below 10).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "device/scsi_transport.h"
#include "drive/drive.h"
#include "sorting/conversion.h"
#include "sorting/page_mode.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

constexpr uint32_t kBlocks = 32768;
constexpr uint32_t kPages = 128;
constexpr int kEcc = 2;

class InstantDisk final : public ScsiTransport {
public:
    bool Execute(DeviceHandle, ScsiCommand& c) override
    {
        if (c.direction == DataDirection::In && c.data)
            std::memset(c.data, 0, c.length);
        return true;
    }
    const char* Name() const override { return "instant"; }
};

// An MLC flash whose odd pages of every fourth-page pair are weak in 60 % of the blocks,
// with a few blocks bad on every page: the automatic choice has to count every set.
std::vector<uint8_t> MlcMap()
{
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages);
    std::mt19937 random(7);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const bool weak = random() % 10 < 6;
        const bool bad = random() % 500 == 0;
        for (uint32_t p = 0; p < kPages; ++p) {
            uint8_t e = static_cast<uint8_t>(random() % 3);
            if ((weak && p % 4 == 3) || bad)
                e = static_cast<uint8_t>(3 + random() % 10);
            map[std::size_t{b} * kPages + p] = e;
        }
    }
    return map;
}

uint64_t SequentialPass(const std::vector<uint8_t>& map)
{
    uint64_t above = 0;
    for (uint8_t e : map)
        above += e > kEcc ? 1 : 0;
    return above;
}

void BM_ConversionBesideOnePass(benchmark::State& state)
{
    test::TransportScope scope(std::make_shared<InstantDisk>());
    const std::vector<uint8_t> map = MlcMap();
    DriveContext context;
    context.Statistics = std::make_shared<SharedSortingStatistics>();
    CDrive drive(DeviceHandle{1}, context);
    drive.FirmwareVersion = 0xA6;
    drive.Flash.PagesPerBlock = kPages;
    drive.Flash.SectorsPerPage = 4;
    drive.Flash.CECount = 4;
    for (int ce = 0; ce < 4; ++ce)
        drive.Flash.BlocksPerCE[static_cast<std::size_t>(ce)] = kBlocks / 4;
    auto maps = std::make_unique<BlockMaps>();
    auto system = std::make_unique<SystemBlocks>();
    SortingSettings settings;
    settings.SortingMethodIndex = 9;
    settings.SortingECCIndex = kEcc;

    double passSeconds = 0, conversionSeconds = 0;
    uint32_t mode = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SequentialPass(map));
        const auto t1 = std::chrono::steady_clock::now();
        auto sorting = std::make_unique<SortingState>();
        sorting->SortingECCIndex = kEcc;
        sorting->SortingTestsRun = 1;
        drive.Flash.TotalBlocks = kBlocks;
        drive.Flash.GoodBlocks = kBlocks;
        SortingRun run{drive, *maps, *sorting, *system, settings};
        sorting->HalfPageMode = AutoSelectPageMode(run, 0, kBlocks, map, true);
        ConvertToGoodBlockMap(run, kBlocks, map, sorting->TestPageList);
        const auto t2 = std::chrono::steady_clock::now();
        mode = sorting->HalfPageMode;
        passSeconds += std::chrono::duration<double>(t1 - t0).count();
        conversionSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pass_ms"] = passSeconds / n * 1000;
    state.counters["conversion_ms"] = conversionSeconds / n * 1000;
    state.counters["ratio"] = passSeconds > 0 ? conversionSeconds / passSeconds : 0;
    state.counters["page_mode"] = mode;
    state.counters["good_blocks"] = drive.Flash.GoodBlocks;
}
BENCHMARK(BM_ConversionBesideOnePass)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmira
