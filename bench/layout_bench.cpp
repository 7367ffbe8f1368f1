// The station's side of the disk layout of one 2 GB disk: the FAT32 volume built, the
// sample folder (data/sample-files) copied in, the unit written and read back, against a
// disk that answers at once. bench/production_scaling.sh sets this beside the cost of a
// whole production on the simulator (the goal: a small share of it).

#include <benchmark/benchmark.h>

#include "disk/disk_partitioner.h"
#include "disk/recording_unit_port.h"

#ifndef VELMIRA_SAMPLE_FILES
#error "VELMIRA_SAMPLE_FILES names the sample folder"
#endif

namespace velmira {
namespace {

constexpr uint32_t kTwoGigabytes = 4'001'792;  // the capacity of the 2 GB models, in sectors

void BM_LayoutHostSideOfOne2GbDisk(benchmark::State& state)
{
    for (auto _ : state) {
        test::RecordingUnitPort port;
        LayoutOptions options;
        options.dosVolume = "VELMIRA";
        options.maxRetryCount = 3;
        DiskPartitioner partitioner(port, 0xA6, options);
        PartitionRequest request;
        request.capacity = kTwoGigabytes;
        request.reserved = 128;
        request.publicFolder = VELMIRA_SAMPLE_FILES;
        if (!partitioner.CreatePartitions(request)) {
            state.SkipWithError(("the layout failed: " + port.log).c_str());
            return;
        }
        benchmark::DoNotOptimize(port.sectors.size());
    }
}
BENCHMARK(BM_LayoutHostSideOfOne2GbDisk)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmira
