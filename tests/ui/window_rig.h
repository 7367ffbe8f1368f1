#pragma once
// The station window on simulated disks, as the program puts it together: the real
// assembly, model and main window (offscreen), with the configuration dialog counted
// and every dialog and message box handed to the test.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/button_labels.h"
#include "app/serve_events.h"
#include "app/station_assembly.h"
#include "platform/clock.h"
#include "sim/sim_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_transport.h"
#include "support/sanitizer_pace.h"
#include "support/temp_dir.h"
#include "ui/window/gui_prompt.h"
#include "ui/window/main_window.h"
#include "ui/window/station_counts.h"

namespace velmira::test {

// Serves events until done() holds or `seconds` of real time have passed; false then.
inline bool ServeUntil(const std::function<bool()>& done, double seconds = 20)
{
    QElapsedTimer timer;
    timer.start();
    ServeEventsUntil([&] { return done() || timer.elapsed() > seconds * 1000 * SanitizerSlowdown(); }, 5);
    return done();
}

// A production that passes on the default disk: Normal Flash with the defect scan only.
inline std::vector<std::string> ScanOnlySettings() { return {"FlashTypeIndex=0", "SortingMethodIndex=0"}; }

class WindowRig {
public:
    explicit WindowRig(int disks, std::vector<std::string> sets = ScanOnlySettings(), double scale = 25)
    {
        StationAssemblyOptions options;
        options.setup.workDir = work.path();
        options.setup.overrides = std::move(sets);
        options.clock = std::make_shared<ScaledClock>(scale / SanitizerSlowdown());
        options.backend = [this, disks](std::string*) -> std::optional<DeviceBackend> {
            bus = std::make_shared<sim::SimBus>();
            sim::PlugModelDisks(*bus, sim::DefaultModel(), disks);
            return sim::SimulatedBackend(bus);
        };
        options.setupPrompt = &prompt;
        options.prompts = &prompt;
        options.isVisible = [this] { return window && !window->isMinimized(); };
        options.openConfiguration = [this] {
            ++setupOpened;
            return false;
        };
        prompt.onShown = [this](QMessageBox& box) {
            messages.push_back(box.text().toStdString());
            box.button(box.standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::No)->click();
        };
        std::string error;
        assembly = StationAssembly::Build(std::move(options), &error);
        if (!assembly)
            throw std::runtime_error(error);
        window = std::make_unique<ui::MainWindow>(assembly->Model(), MakeButtonLabels(assembly->Texts()));
        prompt.SetParent(window.get());
        window->countsText = [this] { return ui::StationCountsText(*assembly, StationClock().Now()); };
        window->show();
    }
    ~WindowRig()
    {
        window.reset();
        assembly.reset();
    }

    StationModel& Model() { return assembly->Model(); }
    Station& Runtime() { return assembly->Runtime(); }
    SlotLines Lines(int slot) { return Runtime().Board().Snapshot(slot); }

    // Start-up done, every disk settled and Start enabled (or no disk at all).
    bool StartAndSettle()
    {
        window->Start();
        return ServeUntil([&] {
            return Model().StartupScanDone() && !Model().AnySlotSettling() &&
                   (window->StartButton()->isEnabled() || Model().Discovery().DeviceCount() == 0);
        });
    }

    TempDir work;
    std::shared_ptr<sim::SimBus> bus;
    ui::GuiPrompt prompt;
    std::unique_ptr<StationAssembly> assembly;
    std::unique_ptr<ui::MainWindow> window;
    int setupOpened = 0;
    std::vector<std::string> messages;
};

} // namespace velmira::test
