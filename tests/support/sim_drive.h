#pragma once
// A drive object on one simulated disk of a shipped model (data/sim/*.ini), changed
// as a test needs, with the flash identified and the maker's files of data/controller
// loaded: for tests of steps that talk to the controller as the format does.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "drive/drive.h"
#include "drive/drive_log.h"
#include "platform/clock.h"
#include "sim/sim_bus.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira::test {

// A model change: no random defects, errors or faults, so every page works and reads
// no errors unless a test says otherwise.
inline void CleanFlash(sim::SimDiskModel& m)
{
    m.errors.spread = 0;
    m.errors.weakPages = sim::WeakPages::None;
    m.errors.weakBlockPermille = 0;
    m.errors.wearPer1000 = 0;
    m.errors.unreadablePpm = 0;
    m.faults = sim::FaultModel{};
}

class SimDrive {
public:
    // `change` edits the model before the disk is made.
    explicit SimDrive(const std::string& modelName,
                      const std::function<void(sim::SimDiskModel&)>& change = {})
        : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
        const std::filesystem::path source = VELMIRA_SOURCE_DIR;
        std::string error;
        auto model = sim::LoadModelFile(source / "data/sim" / (modelName + ".ini"), &error);
        EXPECT_TRUE(model) << error;
        if (!model)
            model = sim::DefaultModel();
        if (change)
            change(*model);
        disk = std::make_shared<sim::SimDisk>(*model);
        device_ = bus_->Plug(1, disk);
        context.Controller = ControllerData::Load(source / "data/controller");
        context.UserBreak = &stop;
    }
    ~SimDrive() { SetStationClock(std::make_shared<RealClock>()); }

    // A drive with the flash identified (GoodBlocks = every block).
    std::unique_ptr<CDrive> MakeDrive()
    {
        auto drive = std::make_unique<CDrive>(device_.load(), context);
        drive->Log = &log;
        drive->Flash.SectorsPerPage = 0;
        drive->Flash.BlockKB = 0;
        drive->Flash.NewIdFlash = disk->Model().newId ? 1 : 0;
        EXPECT_EQ(drive->IdentifyFlash(), 1) << log.Text();
        return drive;
    }

    // One page as the flash holds it: data bytes, then 16 spare bytes per sector.
    std::vector<uint8_t> Page(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> bytes;
        disk->WithNand([&](sim::NandArray& nand) {
            const uint32_t sectors = nand.Geometry().SectorsPerPage();
            bytes.assign(sectors * (512 + 16), 0);
            nand.Read(block, page, 0, sectors, bytes.data(), bytes.data() + sectors * 512);
        });
        return bytes;
    }

    bool HoldsData(uint32_t block)
    {
        bool holds = false;
        disk->WithNand([&](sim::NandArray& nand) { holds = nand.HoldsData(block); });
        return holds;
    }

    std::shared_ptr<sim::SimDisk> disk;
    DriveContext context;
    std::atomic<bool> stop{false};
    StringLog log;

private:
    std::shared_ptr<sim::SimBus> bus_;
    TransportScope scope_;
    std::atomic<DeviceHandle> device_{kNoDevice};
};

} // namespace velmira::test
