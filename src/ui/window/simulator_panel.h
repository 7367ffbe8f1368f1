#pragma once
// The simulator panel beside the main window on simulated disks (demonstrations and
// operator training): plug a new disk of a chosen model into a bus port, unplug the
// disk at a port, and give a disk a fault, either when it is plugged or, for the faults
// a working disk can take, while it is on the bus.

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_model.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace velmira::ui {

// A fault the panel offers: how a disk is made with it, and whether (and how) a disk
// already on the bus can be given it.
struct SimFault {
    std::string name;
    void (*atPlug)(sim::SimDiskModel& model) = nullptr;
    void (*live)(sim::SimDisk& disk) = nullptr;
};
const std::vector<SimFault>& SimFaults();

class SimulatorPanel : public QWidget {
    Q_OBJECT
public:
    // `modelDir` holds the disk models (*.ini) offered besides the built-in one.
    SimulatorPanel(std::shared_ptr<sim::SimBus> bus, const std::filesystem::path& modelDir, QWidget* parent = nullptr);

    // The panel's actions, also for tests: false with the reason shown on the panel.
    bool PlugDisk(int port, int modelIndex, int faultIndex);
    bool UnplugDisk(int port);
    bool InjectFault(int port, int faultIndex);

    QSpinBox* PortBox() const { return port_; }
    QComboBox* ModelBox() const { return model_; }
    QComboBox* FaultBox() const { return fault_; }
    QPushButton* PlugButton() const { return plug_; }
    QPushButton* UnplugButton() const { return unplug_; }
    QPushButton* InjectButton() const { return inject_; }
    QString Message() const;

private:
    void RefreshPresent();
    void Say(const QString& text);

    std::shared_ptr<sim::SimBus> bus_;
    std::vector<sim::SimDiskModel> models_;
    uint64_t plugged_ = 0;
    QSpinBox* port_;
    QComboBox* model_;
    QComboBox* fault_;
    QPushButton* plug_;
    QPushButton* unplug_;
    QPushButton* inject_;
    QListWidget* present_;
    QLabel* message_;
};

} // namespace velmira::ui
