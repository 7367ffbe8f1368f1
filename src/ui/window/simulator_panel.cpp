/*
 * Changes the simulated bus that the station works on: it plugs in disks, takes them out and gives
 * them faults. The buttons pass the chosen port and list positions to PlugDisk, UnplugDisk and
 * InjectFault, which act on the shared bus, put their outcome in the message line and return false
 * when refused. List positions are indexes into models_ and SimFaults(), so the order of both has
 * to match the lists. The disks shown are read from the bus itself on a timer, so changes made
 * elsewhere appear too.
 */
#include "ui/window/simulator_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "sim/sim_model_file.h"
#include "ui/window/qt_text.h"

namespace velmira::ui {

namespace {

// The SCSI operation codes of WRITE(10), 0x2A, and READ(10), 0x28, shifted left by 16 bits.
constexpr uint32_t kWrite10 = 0x2A0000;
constexpr uint32_t kRead10 = 0x280000;
// 1073741824 commands, in practice without end, and still within an int.
constexpr int kAlways = 1 << 30;

} // namespace

// atPlug changes the model before the disk is made, and live changes a disk already on the bus; a
// null entry means that the fault has no such form. "No fault" has to stay first, because PlugDisk
// takes index 0 as none in its message. The table is built on the first call and lives until the
// program ends, so references into it stay valid.
const std::vector<SimFault>& SimFaults()
{
    static const std::vector<SimFault> faults{
        {"No fault", nullptr, nullptr},
        {"Write errors (the layout fails)",
         [](sim::SimDiskModel& m) { m.faults.commandFailures.push_back({kWrite10, 1000}); },
         [](sim::SimDisk& d) { d.FailNext(kWrite10, kAlways); }},
        {"Read errors (the verification fails)",
         [](sim::SimDiskModel& m) { m.faults.commandFailures.push_back({kRead10, 1000}); },
         [](sim::SimDisk& d) { d.FailNext(kRead10, kAlways); }},
        {"Leaves the bus during the format", [](sim::SimDiskModel& m) { m.faults.vanishAtCommand = 3000; }, nullptr},
        {"Many factory bad blocks", [](sim::SimDiskModel& m) { m.faults.factoryBadPermille = 250; }, nullptr},
        {"Silent bad blocks (the copy test finds them)",
         [](sim::SimDiskModel& m) {
             // Marks 28 blocks, 37 apart: 600, 637 and so on up to 1599.
             for (uint32_t block = 600; block < 1600; block += 37)
                 m.faults.silentBadBlocks.push_back(block);
         },
         nullptr},
        {"Unsupported controller (0xA8)", [](sim::SimDiskModel& m) { m.firmwareByte = 0xA8; },
         [](sim::SimDisk& d) { d.SetFirmwareByte(0xA8); }},
    };
    return faults;
}

SimulatorPanel::SimulatorPanel(std::shared_ptr<sim::SimBus> bus, const std::filesystem::path& modelDir, QWidget* parent)
    : QWidget(parent), bus_(std::move(bus))
{
    setObjectName(QStringLiteral("simulatorPanel"));
    setWindowTitle(QStringLiteral("Simulator"));
    // The built-in model comes first, so there is a model to choose even when the folder has none.
    // A file that does not load is left out and the others are still read.
    models_.push_back(sim::DefaultModel());
    for (const std::filesystem::path& file : sim::ModelFilesIn(modelDir)) {
        std::string error;
        if (auto model = sim::LoadModelFile(file, &error))
            models_.push_back(*model);
    }

    port_ = new QSpinBox(this);
    port_->setRange(1, sim::SimBus::kMaxPort);
    model_ = new QComboBox(this);
    for (std::size_t i = 0; i < models_.size(); ++i)
        model_->addItem(i == 0 ? QStringLiteral("%1 (built-in)").arg(Qs(models_[i].name)) : Qs(models_[i].name));
    fault_ = new QComboBox(this);
    for (const SimFault& fault : SimFaults())
        fault_->addItem(Qs(fault.name));
    plug_ = new QPushButton(QStringLiteral("Plug in"), this);
    unplug_ = new QPushButton(QStringLiteral("Unplug"), this);
    inject_ = new QPushButton(QStringLiteral("Inject fault now"), this);
    present_ = new QListWidget(this);
    present_->setObjectName(QStringLiteral("presentDisks"));
    message_ = new QLabel(this);
    message_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Port"), port_);
    form->addRow(QStringLiteral("Disk model"), model_);
    form->addRow(QStringLiteral("Fault"), fault_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(plug_);
    buttons->addWidget(unplug_);
    buttons->addWidget(inject_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(QStringLiteral("Disks on the bus:"), this));
    layout->addWidget(present_, 1);
    layout->addWidget(message_);
    resize(380, 420);

    connect(plug_, &QPushButton::clicked, this,
            [this] { PlugDisk(port_->value(), model_->currentIndex(), fault_->currentIndex()); });
    connect(unplug_, &QPushButton::clicked, this, [this] { UnplugDisk(port_->value()); });
    connect(inject_, &QPushButton::clicked, this, [this] { InjectFault(port_->value(), fault_->currentIndex()); });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SimulatorPanel::RefreshPresent);
    // Disks can also leave the bus without a click here, so the list is compared with it twice a
    // second.
    timer->start(500);
    RefreshPresent();
}

QString SimulatorPanel::Message() const { return message_->text(); }

void SimulatorPanel::Say(const QString& text) { message_->setText(text); }

bool SimulatorPanel::PlugDisk(int port, int modelIndex, int faultIndex)
{
    // A combo box with nothing chosen gives -1, which is refused here along with positions past
    // the end.
    if (modelIndex < 0 || modelIndex >= static_cast<int>(models_.size()) || faultIndex < 0 ||
        faultIndex >= static_cast<int>(SimFaults().size()))
        return false;
    if (bus_->DiskAt(port)) {
        Say(QStringLiteral("Port %1 already holds a disk.").arg(port));
        return false;
    }
    // A copy, so that neither the seed nor the fault sticks to the entry in the list. The seed
    // moves by the port and a running count: at port 3, with plugged_ rising to 5, it grows by
    // 3005, so another disk in the same port differs.
    sim::SimDiskModel model = models_[modelIndex];
    // Every new disk its own flash: defects and error counts follow the seed.
    model.seed += static_cast<uint64_t>(port) * 1000 + ++plugged_;
    const SimFault& fault = SimFaults()[faultIndex];
    // Has to come before Create(), which makes the disk from the changed model.
    if (fault.atPlug)
        fault.atPlug(model);
    std::string error;
    auto disk = sim::SimDisk::Create(model, &error);
    if (!disk) {
        Say(QStringLiteral("Cannot make the disk: %1").arg(Qs(error)));
        return false;
    }
    bus_->Plug(port, disk);
    // The fault is named only for an index above 0.
    Say(QStringLiteral("Plugged %1 into port %2%3.")
            .arg(Qs(model.name))
            .arg(port)
            .arg(faultIndex ? QStringLiteral(" with \"%1\"").arg(Qs(fault.name)) : QString()));
    RefreshPresent();
    return true;
}

bool SimulatorPanel::UnplugDisk(int port)
{
    if (!bus_->Unplug(port)) {
        Say(QStringLiteral("Port %1 holds no disk.").arg(port));
        return false;
    }
    Say(QStringLiteral("Unplugged the disk at port %1.").arg(port));
    RefreshPresent();
    return true;
}

bool SimulatorPanel::InjectFault(int port, int faultIndex)
{
    if (faultIndex < 0 || faultIndex >= static_cast<int>(SimFaults().size()))
        return false;
    const SimFault& fault = SimFaults()[faultIndex];
    // Holding the pointer keeps the disk alive until the fault is set, even if it leaves the bus
    // meanwhile.
    const std::shared_ptr<sim::SimDisk> disk = bus_->DiskAt(port);
    if (!disk) {
        Say(QStringLiteral("Port %1 holds no disk.").arg(port));
        return false;
    }
    // "No fault" has no live form either, so choosing it ends here and does not clear a fault
    // given earlier.
    if (!fault.live) {
        Say(QStringLiteral("\"%1\" is given to a disk when it is plugged in.").arg(Qs(fault.name)));
        return false;
    }
    fault.live(*disk);
    Say(QStringLiteral("The disk at port %1 now has \"%2\".").arg(port).arg(Qs(fault.name)));
    return true;
}

void SimulatorPanel::RefreshPresent()
{
    QStringList lines;
    for (const sim::SimPresentDisk& disk : bus_->Present()) {
        // The disk may leave between Present() and this call; its line then shows "?" for the
        // model.
        const auto model = bus_->DiskAt(disk.port);
        lines << QStringLiteral("Port %1 (%2): %3")
                     .arg(disk.port)
                     .arg(Qs(disk.location))
                     .arg(model ? Qs(model->Model().name) : QStringLiteral("?"));
    }
    // Filling the list anew would drop the selection and the scroll position at each tick, so it
    // is done only when a line differs. The count is compared first, so item(i) exists for each i
    // in the loop.
    if (present_->count() != lines.size() || [&] {
            for (int i = 0; i < lines.size(); ++i)
                if (present_->item(i)->text() != lines[i])
                    return true;
            return false;
        }())
    {
        present_->clear();
        present_->addItems(lines);
    }
}

} // namespace velmira::ui
