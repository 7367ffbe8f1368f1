// FAT volume builder against the tools that do the same on this machine:
// - an empty 32 GB FAT32 volume built in memory vs mkfs.fat making the image file;
// - a 1 GB folder tree copied into a 2 GB FAT16 / FAT32 volume in memory vs mcopy
//   copying it into a fresh mkfs.fat image.
// Each benchmark times the builder, then runs the reference a few times and reports
// ref_ms (its best run) and ratio (builder / reference; below 1 is faster), and the
// builder's memory: resident_MB against image_MB (what it writes to the unit).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/fat_tools.h"
#include "disk/volume_builder.h"

namespace velmira {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Best of `runs` timings of prepare() (untimed) then run().
template <typename Prepare, typename Run>
double BestMs(int runs, Prepare prepare, Run run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto t0 = Clock::now();
        run();
        best = std::min(best, Ms(Clock::now() - t0));
    }
    return best;
}

void RequireTool(const std::string& tool, benchmark::State& state)
{
    if (test::FindTool(tool).empty())
        state.SkipWithError((tool + " not found on PATH (scripts/install-deps.sh installs dosfstools and mtools)").c_str());
}

void Run(const std::vector<std::string>& argv)
{
    const test::ToolRun run = test::RunTool(argv);
    if (run.ExitCode != 0)
        std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), run.ExitCode, run.Output.c_str());
}

void ReportMemory(benchmark::State& state, const VolumeBuilder& builder)
{
    state.counters["resident_MB"] = double(builder.Volume().Image().ResidentBytes()) / (1 << 20);
    state.counters["image_MB"] = double(builder.ImageBytes()) / (1 << 20);
}

void BM_BuildEmptyFat32_32GB(benchmark::State& state)
{
    RequireTool("mkfs.fat", state);
    constexpr uint32_t kSectors = 67'108'864;  // 32 GB
    std::unique_ptr<VolumeBuilder> last;
    double total = 0;
    for (auto _ : state) {
        last.reset();
        const auto t0 = Clock::now();
        auto builder = VolumeBuilder::Create(kSectors, "BENCH");
        builder->Finish();
        benchmark::DoNotOptimize(builder->ImageBytes());
        total += Ms(Clock::now() - t0);
        last = std::move(builder);
    }
    if (!last)
        return;
    ReportMemory(state, *last);
    const test::TempFolder temp;
    const fs::path img = temp.Path() / "mkfs.img";
    const double ref = BestMs(
        5, [&] { fs::remove(img); },
        [&] { Run({"mkfs.fat", "-F", "32", "-n", "BENCH", "-C", img.string(), std::to_string(kSectors / 2)}); });
    state.counters["ref_ms"] = ref;
    state.counters["ratio"] = total / double(state.iterations()) / ref;
}
BENCHMARK(BM_BuildEmptyFat32_32GB)->Unit(benchmark::kMillisecond)->Iterations(20);

// 8 folders of 8 files of 16 MB, and 2 folders of 50 files of 4 KB: a little over 1 GB.
const fs::path& SourceTree()
{
    static const test::TempFolder folder;
    static const fs::path tree = [] {
        const fs::path root = folder.Path() / "tree";
        std::vector<char> bytes(16 << 20);
        for (int d = 0; d < 8; ++d) {
            for (int f = 0; f < 8; ++f) {
                for (std::size_t i = 0; i < bytes.size(); i += 4096)
                    bytes[i] = char(d * 8 + f + i / 4096);
                test::WriteFile(root / ("large folder " + std::to_string(d)) / ("data file " + std::to_string(f) + ".bin"),
                                std::string(bytes.begin(), bytes.end()));
            }
        }
        for (int d = 0; d < 2; ++d) {
            for (int f = 0; f < 50; ++f)
                test::WriteFile(root / ("small " + std::to_string(d)) / ("note " + std::to_string(f) + ".txt"),
                                std::string(4096, char('a' + f % 26)));
        }
        return root;
    }();
    return tree;
}

void CopyTreeBenchmark(benchmark::State& state, uint32_t sectors, const char* width)
{
    RequireTool("mkfs.fat", state);
    RequireTool("mcopy", state);
    const fs::path& tree = SourceTree();
    std::unique_ptr<VolumeBuilder> last;
    double total = 0;
    bool ok = true;
    for (auto _ : state) {
        last.reset();
        const auto t0 = Clock::now();
        auto builder = VolumeBuilder::Create(sectors, "BENCH");
        ok = builder->CopyFolder(tree) && ok;
        builder->Finish();
        total += Ms(Clock::now() - t0);
        last = std::move(builder);
    }
    if (!last)
        return;
    if (!ok)
        state.SkipWithError("the copy failed");
    ReportMemory(state, *last);
    last.reset();
    const test::TempFolder temp;
    const fs::path img = temp.Path() / "mcopy.img";
    const double ref = BestMs(
        2,
        [&] {
            fs::remove(img);
            Run({"mkfs.fat", "-F", width, "-n", "BENCH", "-C", img.string(), std::to_string(sectors / 2)});
        },
        [&] { Run({"mcopy", "-s", "-Q", "-i", img.string(), tree.string(), "::/"}); });
    state.counters["ref_ms"] = ref;
    state.counters["ratio"] = total / double(state.iterations()) / ref;
}

void BM_CopyTree1GB_Fat16_2GB(benchmark::State& state) { CopyTreeBenchmark(state, 4'194'303, "16"); }
void BM_CopyTree1GB_Fat32_2GB(benchmark::State& state) { CopyTreeBenchmark(state, 4'194'304, "32"); }
BENCHMARK(BM_CopyTree1GB_Fat16_2GB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyTree1GB_Fat32_2GB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velmira
