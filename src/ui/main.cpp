// velmira: the station's window. On simulated disks (--simulate N fresh disks, or the
// disk files of a folder) a simulator panel beside it plugs, unplugs and breaks disks;
// --real works on the USB disks of this machine.

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/button_labels.h"
#include "app/station_assembly.h"
#include "platform/clock.h"
#include "platform/heap_tuning.h"
#include "sim/sim_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_folder.h"
#include "sim/sim_transport.h"
#include "ui/config_dialog/setup_dialogs.h"
#include "ui/window/gui_prompt.h"
#include "ui/window/main_window.h"
#include "ui/window/qt_text.h"
#include "ui/window/simulator_panel.h"
#include "ui/window/station_counts.h"
#include "ui/window/x11_hot_keys.h"

using namespace velmira;

namespace {

// A whole number 0..16 is a count of fresh disks; anything else names a folder.
std::optional<int> DiskCount(const QString& value)
{
    // The whole text has to be a number: "16" gives 16 and "disks" gives nullopt. Numbers outside
    // 0..16, such as "-3" or "17", are returned as they are, and main refuses them. A folder with
    // a number for its name has to be written as a path, such as "./12".
    bool number = false;
    const int count = value.toInt(&number);
    if (!number)
        return std::nullopt;
    return count;
}

// Each widget the Xvfb test needs, with its place on the screen.
void PrintLayout(ui::MainWindow& window)
{
    // Positions are global screen coordinates, so the window has to be shown before this runs.
    const auto print = [](const char* name, QWidget* w) {
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        std::printf("widget %s %d %d %d %d\n", name, at.x(), at.y(), w->width(), w->height());
    };
    print("window", &window);
    print("start", window.StartButton());
    print("stop", window.StopButton());
    print("quit", window.QuitButton());
    // Piped output is held in a buffer, so without the flush a waiting reader would not get the
    // lines yet.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    velmira::TuneHeapForParallelJobs();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmira"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmira"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Velmira production station"));
    parser.addHelpOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Simulated disks: a number N (0..16) of fresh disks plugged into ports 1..N, or a folder "
                       "of disk files (*.vsd) that keep their flash from run to run (default: 16)"),
        QStringLiteral("N|DIR"), QStringLiteral("16"));
    const QCommandLineOption real(QStringLiteral("real"),
                                  QStringLiteral("The USB disks of this machine (needs root or CAP_SYS_RAWIO)"));
    const QCommandLineOption workdir(QStringLiteral("workdir"),
                                     QStringLiteral("Working folder with MP.INI (set up on first run)"),
                                     QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption clockScale(
        QStringLiteral("clock-scale"),
        QStringLiteral("Simulated disks only: station time runs this many times faster (0.01 to 10000)"),
        QStringLiteral("X"), QStringLiteral("50"));
    const QCommandLineOption set(QStringLiteral("set"),
                                 QStringLiteral("Override a setting of MP.INI for this run (Key=Value, repeatable)"),
                                 QStringLiteral("KEY=VALUE"));
    const QCommandLineOption controllerDir(QStringLiteral("controller-dir"),
                                           QStringLiteral("Folder of the controller maker's files"),
                                           QStringLiteral("DIR"));
    const QCommandLineOption printLayout(QStringLiteral("print-layout"),
                                         QStringLiteral("Print where the main buttons are on the screen once shown"));
    parser.addOptions({simulate, real, workdir, clockScale, set, controllerDir, printLayout});
    // Prints the help or an error about an unknown option and ends the process by itself, so the
    // code below sees only options that parsed.
    parser.process(app);

    const bool onReal = parser.isSet(real);
    // Without --simulate this is the default "16", so a plain start plugs in 16 fresh disks.
    const QString simulateValue = parser.value(simulate);
    const std::optional<int> diskCount = DiskCount(simulateValue);
    if (!onReal && diskCount && (*diskCount < 0 || *diskCount > kSlotCount)) {
        std::fprintf(stderr, "velmira: --simulate takes 0..16 disks or a folder of disk files\n");
        return 2;
    }
    bool scaleOk = false;
    const double scale = parser.value(clockScale).toDouble(&scaleOk);
    if (!scaleOk || !(scale >= 0.01 && scale <= 10000)) {
        std::fprintf(stderr, "velmira: --clock-scale takes 0.01 to 10000\n");
        return 2;
    }

    ui::GuiPrompt prompt;
    // Both stay null until the assembly is built, which itself needs the hot keys and prompts. The
    // callbacks capture the variables by reference, so they start to work once these are set; a
    // hot key before that is dropped.
    StationModel* model = nullptr;
    ui::MainWindow* window = nullptr;
    ui::X11HotKeys hotKeys([&model](HotKey key) {
        if (model)
            model->OnHotKey(key);
    });

    // Filled by the backend callback below. bus stays null with --real, and folderDisks is set
    // only when the disks come from a folder; the panel and the saving at the end go by that.
    std::shared_ptr<sim::SimBus> bus;
    std::optional<std::vector<sim::SimFolderDisk>> folderDisks;
    StationAssemblyOptions options;
    std::vector<std::string> sets;
    for (const QString& item : parser.values(set))
        sets.push_back(ui::Ss(item));
    options.setup = {ui::Ss(parser.value(workdir)), {}, sets};
    options.controllerDir = ui::Ss(parser.value(controllerDir));
    if (!onReal) {
        options.clock = std::make_shared<ScaledClock>(scale);
        options.backend = [&](std::string* error) -> std::optional<DeviceBackend> {
            bus = std::make_shared<sim::SimBus>();
            // Tests whether a count was given, not its value, so --simulate 0 starts with an empty
            // bus and is not taken for a folder.
            if (diskCount) {
                sim::PlugModelDisks(*bus, sim::DefaultModel(), *diskCount);
            } else {
                folderDisks = sim::OpenSimFolder(ui::Ss(simulateValue), *bus, sim::FolderDefaultModel(DefaultDataDir()),
                                                 kSlotCount, error);
                if (!folderDisks) {
                    *error = "--simulate " + ui::Ss(simulateValue) + ": " + *error;
                    return std::nullopt;
                }
            }
            return sim::SimulatedBackend(bus);
        };
    }
    options.setupPrompt = &prompt;
    options.prompts = &prompt;
    options.hotKeys = &hotKeys;
    options.isVisible = [&window] { return window && window->isVisible() && !window->isMinimized(); };
    StationAssembly* station = nullptr;
    // Setup (and Ctrl+S): the password dialog when the configuration is locked, then the
    // configuration dialog; true when the settings changed.
    options.openConfiguration = [&window, &station, &prompt] {
        return station && ui::RunSetup(window, *station, prompt);
    };

    std::string error;
    // The variables the callbacks refer to are declared above, so they outlive the assembly; the
    // window that uses the model is declared below, so it is destroyed first.
    std::unique_ptr<StationAssembly> assembly = StationAssembly::Build(std::move(options), &error);
    if (!assembly) {
        std::fprintf(stderr, "velmira: %s\n", error.c_str());
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), ui::Qs(error));
        return 2;
    }
    // Problems with the controller files are only reported; the station starts all the same.
    for (const std::string& problem : assembly->Controller().Problems())
        std::fprintf(stderr, "velmira: controller data: %s\n", problem.c_str());
    model = &assembly->Model();
    station = assembly.get();

    ui::MainWindow mainWindow(*model, MakeButtonLabels(assembly->Texts()));
    window = &mainWindow;
    prompt.SetParent(&mainWindow);
    // Set after the constructor has refreshed the window once, so the counts line stays empty
    // until the next refresh, at the latest the one in Start().
    mainWindow.countsText = [&assembly] { return ui::StationCountsText(*assembly, StationClock().Now()); };
    mainWindow.onJobFinished = [](int slot, const SlotLines& lines) {
        // Slots count from 0 inside and from 1 in the output: slot 0 prints as "slot 1".
        std::printf("slot %d: %s\n", slot + 1, lines.statusText.c_str());
        std::fflush(stdout);
    };
    // Once, when the start-up scan is done and nothing settles: how many disks are ready.
    bool readySaid = false;
    QObject::connect(model, &StationModel::windowChanged, &mainWindow, [&] {
        if (readySaid || !model->StartupScanDone() || model->AnySlotSettling())
            return;
        readySaid = true;
        std::printf("station ready: %d disks\n", model->Discovery().DeviceCount());
        std::fflush(stdout);
    });
    mainWindow.move(0, 0);
    mainWindow.show();

    std::unique_ptr<ui::SimulatorPanel> panel;
    if (bus) {
        panel = std::make_unique<ui::SimulatorPanel>(bus, DefaultDataDir() / "sim");
        // A tool window does not count among the windows whose closing ends the application, so
        // exec() returns when the main window closes even with the panel open.
        panel->setWindowFlag(Qt::Tool);
        panel->move(mainWindow.frameGeometry().right() + 12, 0);
        panel->show();
    }
    // Follows show(), so that the isVisible callback can already answer true during the model's
    // start-up.
    mainWindow.Start();
    if (parser.isSet(printLayout))
        PrintLayout(mainWindow);

    const int rc = app.exec();
    // The panel goes first, so its buttons can no longer change the bus during the shutdown. The
    // disk files are written after OnDestroy(), with the flash as the station left it. A failed
    // save is only reported; the exit code stays that of the event loop.
    panel.reset();
    model->OnDestroy();
    if (folderDisks && !sim::SaveSimFolder(*folderDisks, &error))
        std::fprintf(stderr, "velmira: cannot save the simulated disks: %s\n", error.c_str());
    std::string statsError;
    if (!assembly->SaveFlashStatistics(&statsError))
        std::fprintf(stderr, "velmira: %s\n", statsError.c_str());
    return rc;
}
