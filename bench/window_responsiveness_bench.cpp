// How the station window answers while sixteen simulated jobs run: a 10 ms timer on the
// window thread measures the event loop's lateness (how much later than due each tick
// comes) through a whole production started with the Start button, and the window
// thread's CPU time is taken over the same span. Goals: lateness under 50 ms at the
// 99th percentile, the window thread under 10 % of a core.
//
// The argument is the station clock's scale: at 50 the jobs run as fast as the machine
// lets them (the heaviest load on the window thread), at 5 closer to a disk's pace, at 1
// station time is real time (the launch wait pauses as long as with real disks).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <vector>

#include "ui/window/main_window.h"
#include "ui/window_rig.h"

namespace {

using namespace velmira;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "velmira_window_responsiveness_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_WindowDuringSixteenJobs(benchmark::State& state)
{
    App();
    const double scale = static_cast<double>(state.range(0));
    std::vector<double> lateness;
    double cpu = 0, wall = 0;
    uint64_t repaints = 0;
    int passed = 0;
    for (auto _ : state) {
        test::WindowRig rig(kSlotCount, test::ScanOnlySettings(), scale);
        if (!rig.StartAndSettle()) {
            state.SkipWithError("the station did not settle");
            return;
        }
        constexpr int kTickMs = 10;
        QElapsedTimer clock;
        qint64 last = -1;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                lateness.push_back(std::max<double>(0, (now - last) / 1e6 - kTickMs));
            last = now;
        });
        const uint64_t repaintsBefore = rig.window->SlotRepaints();
        clock.start();
        tick.start(kTickMs);
        const double cpuBefore = ThreadCpuSeconds();
        QTest::mouseClick(rig.window->StartButton(), Qt::LeftButton);
        cpu += ThreadCpuSeconds() - cpuBefore;
        wall += clock.nsecsElapsed() / 1e9;
        tick.stop();
        repaints += rig.window->SlotRepaints() - repaintsBefore;
        for (int s = 0; s < kSlotCount; ++s)
            passed += rig.Runtime().Job(s).ResultCode == kResultPassed;
    }
    std::sort(lateness.begin(), lateness.end());
    const auto percentile = [&](double p) {
        return lateness.empty() ? 0.0 : lateness[static_cast<std::size_t>(p * (lateness.size() - 1))];
    };
    state.counters["late_p50_ms"] = percentile(0.50);
    state.counters["late_p99_ms"] = percentile(0.99);
    state.counters["late_max_ms"] = lateness.empty() ? 0.0 : lateness.back();
    state.counters["window_cpu_pct"] = wall > 0 ? 100 * cpu / wall : 0;
    state.counters["production_s"] = wall / static_cast<double>(state.iterations());
    state.counters["repaints_per_s"] = wall > 0 ? static_cast<double>(repaints) / wall : 0;
    state.counters["passed"] = static_cast<double>(passed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WindowDuringSixteenJobs)->Arg(50)->Arg(5)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
