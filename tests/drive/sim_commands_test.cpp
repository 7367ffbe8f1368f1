// Every command primitive of the drive against the simulated controller of each
// shipped model the station formats: the controller accepts the command blocks and
// data lengths the drive sends, and what is written reads back.

#include <gtest/gtest.h>

#include <numeric>

#include "device/scsi_commands.h"
#include "drive/drive.h"
#include "drive/vendor_commands.h"
#include "platform/clock.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

const std::filesystem::path kSourceDir = VELMIRA_SOURCE_DIR;

std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + seed);
    return v;
}

class SimCommands : public ::testing::Test {
protected:
    SimCommands() : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
        context_.Controller = ControllerData::Load(kSourceDir / "data" / "controller");
    }
    ~SimCommands() override { SetStationClock(std::make_shared<RealClock>()); }

    std::shared_ptr<sim::SimBus> bus_;
    test::TransportScope scope_;
    DriveContext context_;
};

TEST_F(SimCommands, EveryPrimitiveOnEveryFormattableModel)
{
    ASSERT_TRUE(context_.Controller->Problems().empty());
    int port = 1;
    int models = 0;
    for (const auto& file : sim::ModelFilesIn(kSourceDir / "data" / "sim")) {
        std::string error;
        auto model = sim::LoadModelFile(file, &error);
        ASSERT_TRUE(model) << error;
        if (model->firmwareByte < 0xA4 || model->firmwareByte > 0xA7)
            continue;
        // Command layouts only: a flash without weak pages, bit errors or faults.
        model->errors = sim::ErrorModel{};
        model->errors.spread = 0;
        model->faults = sim::FaultModel{};
        SCOPED_TRACE(model->name);
        const DeviceHandle device = bus_->Plug(port++, std::make_shared<sim::SimDisk>(*model));
        StringLog log;
        CDrive drive(device, context_);
        drive.Log = &log;
        drive.Flash.SectorsPerPage = 0;
        drive.Flash.BlockKB = 0;
        drive.Flash.NewIdFlash = model->newId ? 1 : 0;
        drive.FlashRegisterCheck = 1;
        if (!drive.IdentifyFlash())
            continue;  // more blocks than the station formats
        ++models;
        const FlashParams& f = drive.Flash;
        const uint32_t spp = f.SectorsPerPage;
        const auto address = [&](uint32_t block, uint32_t page) { return (block * f.PagesPerBlock + page) * spp; };

        EXPECT_EQ(drive.SetFlashInterface(2), 1);
        EXPECT_EQ(drive.SetFlashOption(f.FlashOptionT1), 1);
        std::array<uint8_t, 512> b512{};
        EXPECT_EQ(drive.ReadFlashExtInfo(b512), 1);
        EXPECT_EQ(drive.ScanBlocks(0, 256, b512), 1);
        EXPECT_EQ(drive.SetForceCE(true), 1);
        EXPECT_EQ(drive.SetForceCE(false), 1);

        // Erase, program a page with spare and read it back.
        {
            EXPECT_EQ(drive.EraseBlock(address(5, 0)), 1);
            const auto page = Pattern(SectorTransferLength(static_cast<uint8_t>(spp)), 3);
            EXPECT_EQ(drive.WriteVerify(address(5, 0), static_cast<uint8_t>(spp), page, true), 1) << log.Text();
            std::vector<uint8_t> back(page.size());
            EXPECT_EQ(drive.ReadSectors(address(5, 0), static_cast<uint8_t>(spp), back, true), 1);
            EXPECT_TRUE(std::equal(page.begin(), page.begin() + spp * 512, back.begin()));
            if (spp == 4) {
                std::array<uint8_t, 2560> one;
                const auto p = Pattern(2560, 9);
                std::copy(p.begin(), p.end(), one.begin());
                // The flash keeps the four 16-byte spare areas (64 bytes) of the spare block.
                EXPECT_EQ(drive.WritePageVerify(address(5, 1), one, 2048 + 64), 1) << log.Text();
                EXPECT_EQ(drive.WriteFirmwarePageVerify(address(5, 2), one), 1) << log.Text();
            }
            // A second program of the same page without an erase does not read back.
            const auto other = Pattern(page.size(), 200);
            log.Clear();
            EXPECT_EQ(drive.WriteVerify(address(5, 0), static_cast<uint8_t>(spp), other, true), 0);
            EXPECT_NE(log.Text().find("### Error: Compare fail"), std::string::npos) << log.Text();
        }

        // Controller RAM and the information page.
        const auto ram = Pattern(512, 77);
        std::array<uint8_t, 512> ramOut;
        std::copy(ram.begin(), ram.end(), ramOut.begin());
        EXPECT_EQ(drive.WriteRam(0xA200, ramOut), 1);
        EXPECT_EQ(drive.ReadRam(0xA200, b512), 1);
        EXPECT_EQ(b512, ramOut);
        std::array<uint8_t, 2048> info{};
        std::copy_n("USBC", 4, info.begin());
        info[100] = 0x42;
        EXPECT_EQ(drive.WriteInfoPage(info), 1);
        std::array<uint8_t, 2048> infoBack{};
        EXPECT_EQ(drive.ReadInfoPage(infoBack), 1);
        EXPECT_EQ(infoBack, info);

        // Routines: the multi-block erase, the page-size probe (it answers only for the
        // true page), the last-read address.
        {
            EXPECT_EQ(drive.EraseBlocksRoutine(0, 8, 4), 1);
            std::array<uint8_t, 512> sector{};
            ASSERT_TRUE(Read10(device, 0, 1, sector.data()));
            EXPECT_EQ(drive.RunLastReadAddressRoutine(), 1);
        }
        const uint32_t truePage = model->newId ? 2 * spp * 512 : spp * 512;
        EXPECT_EQ(drive.ProbePageSize(truePage), 1);
        EXPECT_EQ(drive.ProbePageSize(truePage == 2048 ? 4096 : 2048), 0);

        // Serial port and parameter packets.
        EXPECT_EQ(drive.SetBaudRate(9600), 1);
        std::vector<uint8_t> random(32);
        std::iota(random.begin(), random.end(), uint8_t{1});
        EXPECT_EQ(drive.SendParameterPacket(9, random), 1);

        EXPECT_EQ(drive.ResetController(), 1);
    }
    EXPECT_GE(models, 8);
}

} // namespace
} // namespace velmira
