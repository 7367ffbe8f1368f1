// Memory of sixteen slots building their units at once: sixteen threads each build a 2 GB
// unit (FAT32) from the same 1.5 GB folder and walk the image twice, as the layout step
// writes and then verifies it. The folder's files are sparse (generated, holes only), so
// the machine's disk is not filled; the folder is removed afterwards.
// Reports peak_rss_MB (the process's peak resident memory since it started, from
// getrusage) and per-unit image_MB / held_MB (what is written vs what the image holds).
// The heap has the station programs' settings (platform/heap_tuning.h). The goal:
// peak_rss_MB stays under 1024.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "disk/volume_builder.h"
#include "platform/heap_tuning.h"

namespace velmira {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUnitSectors = 4'194'304;  // 2 GB
constexpr int kSlots = 16;

bool MakeSparse(const fs::path& file, off_t bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, bytes) == 0;
    ::close(fd);
    return ok;
}

// 1.5 GB: six 128 MB files at the top, 768 files of 1 MB in 24 sub-folders.
bool MakeFolder(const fs::path& root)
{
    fs::create_directories(root);
    for (int i = 0; i < 6; ++i) {
        if (!MakeSparse(root / ("big " + std::to_string(i) + ".bin"), off_t(128) << 20))
            return false;
    }
    for (int d = 0; d < 24; ++d) {
        const fs::path folder = root / ("folder " + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 32; ++f) {
            if (!MakeSparse(folder / ("file " + std::to_string(f) + ".dat"), off_t(1) << 20))
                return false;
        }
    }
    return true;
}

double PeakRssMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_SixteenUnitsFromOneFolder(benchmark::State& state)
{
    // The heap as the station's programs set it (buffers kept in the threads' heaps).
    TuneHeapForParallelJobs();
    const fs::path root = fs::temp_directory_path() / ("velmira_memory_bench_" + std::to_string(::getpid()));
    if (!MakeFolder(root)) {
        fs::remove_all(root);
        state.SkipWithError("cannot create the sparse folder");
        return;
    }
    std::atomic<int> failures{0};
    std::atomic<uint64_t> held{0};
    std::atomic<uint64_t> image{0};
    for (auto _ : state) {
        std::vector<std::thread> slots;
        for (int s = 0; s < kSlots; ++s) {
            slots.emplace_back([&] {
                auto builder = VolumeBuilder::Create(kUnitSectors, "MEMORY");
                if (!builder->CopyFolder(root)) {
                    ++failures;
                    return;
                }
                builder->Finish();
                // Write, then verify: every byte handed out is looked at.
                for (int pass = 0; pass < 2; ++pass) {
                    uint64_t sum = 0;
                    const bool walked = builder->ForEachRun(128, [&](uint32_t, uint32_t count, const uint8_t* bytes) {
                        for (std::size_t i = 0; i < std::size_t(count) * 512; i += 4096)
                            sum += bytes[i];
                        return true;
                    });
                    benchmark::DoNotOptimize(sum);
                    if (!walked)
                        ++failures;
                }
                held = builder->Volume().Image().ResidentBytes();
                image = builder->ImageBytes();
            });
        }
        for (std::thread& t : slots)
            t.join();
    }
    fs::remove_all(root);
    if (failures != 0)
        state.SkipWithError("a build or walk failed");
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["held_MB"] = double(held) / (1 << 20);
    state.counters["image_MB"] = double(image) / (1 << 20);
    state.counters["slots"] = kSlots;
}
BENCHMARK(BM_SixteenUnitsFromOneFolder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace velmira
