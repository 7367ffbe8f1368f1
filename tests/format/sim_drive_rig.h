#pragma once
// A production drive on one simulated disk of a shipped model (data/sim/<model>.ini),
// identified, with the fast clock and every maker file in place (each filled with a
// byte that tells it apart), and the disk's own NAND at hand to read pages back.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drive/drive_log.h"
#include "drive/drive_test_support.h"
#include "format/r743_byte.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira::test {

inline const std::filesystem::path kSimSourceDir = VELMIRA_SOURCE_DIR;

class SimDriveRig {
public:
    explicit SimDriveRig(const std::string& model)
        : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        std::string error;
        const auto loaded = sim::LoadModelFile(kSimSourceDir / "data" / "sim" / (model + ".ini"), &error);
        if (!loaded) {
            ADD_FAILURE() << error;
            return;
        }
        disk = std::make_shared<sim::SimDisk>(*loaded);
        device = bus_->Plug(1, disk);
        context.Controller = ControllerData::Load(routines.Path());
        drive = std::make_unique<CR743Byte>(device, context);
        drive->Log = &log;
        drive->Flash.NewIdFlash = loaded->newId ? 1 : 0;
        drive->Flash.SectorsPerPage = 0;
        drive->Flash.BlockKB = 0;
        EXPECT_EQ(drive->ReadFlashInfo(), 1);
        drive->State.Maps.GoodBlockMap.fill(0);
        for (uint32_t b = 0; b < drive->Flash.TotalBlocks; ++b)
            MarkBlockUsable(drive->State.Maps.GoodBlockMap, b);
        drive->Flash.GoodBlocks = drive->Flash.TotalBlocks;
        drive->State.Maps.SaveGoodBlocks(drive->Flash.GoodBlocks);
        log.Clear();
    }

    // Data (2048 bytes) and the first spare area (16 bytes) of a page, as the NAND holds them.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Page(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> data(4 * 512), spare(4 * 16);
        disk->WithNand([&](sim::NandArray& nand) { nand.Read(block, page, 0, 4, data.data(), spare.data()); });
        return {data, spare};
    }

    ControllerFolder routines;
    DriveContext context;
    std::shared_ptr<sim::SimDisk> disk;
    DeviceHandle device = kNoDevice;
    StringLog log;
    std::unique_ptr<CR743Byte> drive;

private:
    std::shared_ptr<sim::SimBus> bus_;
    TransportScope scope_;
    FastClockScope clock_;
};

} // namespace velmira::test
