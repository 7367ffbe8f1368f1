// Identification of every shipped simulator model (data/sim/*.ini) end to end: a
// CR743Byte on a simulated disk reads the flash information through the station's
// transport, and the geometry it finds is the geometry of the model's chips.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "config/flash_check.h"
#include "device/scsi_commands.h"
#include "format/r743_byte.h"
#include "platform/clock.h"
#include "sim/nand_geometry.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

const std::filesystem::path kSourceDir = VELMIRA_SOURCE_DIR;

// What each model's chips are by their datasheets, as identification must see them
// without a geometry preset. New-ID chips report half their page and block in the
// old ID layout; identification keeps those halves and halves the block count.
struct Expected {
    uint8_t firmware;  // as the drive reads it
    int result;  // of the identification
    int ceCount;
    uint32_t sectorsPerPage, blockKB, pagesPerBlock, chipBlocks, totalBlocks;
    uint8_t forceCE;
    std::string log;
};

std::string ChipLines(const char* id, const char* geometry, int ces)
{
    std::string out;
    for (int i = 0; i < ces; ++i)
        out += "   CE-" + std::to_string(i) + " Flash ID=" + id + " " + geometry + "\r\n";
    return out;
}

const char* const kForceCE = "   @@@ Enable FORCE CE option [1,1,0] @@@@@@\r\n";
const char* const kSamsungSlc = "EC-D3-51-95-58";
const char* const kSamsungSlcGeometry = "(Page=2K, Block=128K,64,8192-0)";
const char* const kSamsungMlc = "EC-D3-14-25-64";
const char* const kSamsungMlcGeometry = "(Page=2K, Block=256K,128,4096-0)";

const std::map<std::string, Expected>& ExpectedModels()
{
    static const std::map<std::string, Expected> table = {
        {"samsung-slc-1g", {0xA4, 1, 1, 4, 128, 64, 8192, 8192, 1,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 1) + "   Samsung Flash:MP,CB,\r\n" + kForceCE}},
        {"samsung-slc-2g-2ce", {0xA5, 1, 2, 4, 128, 64, 8192, 16384, 0,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 2) + "   Samsung Flash:MP,CB,\r\n"}},
        {"samsung-slc-4g-4ce", {0xA6, 1, 4, 4, 128, 64, 8192, 32768, 0,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 4) + "   Samsung Flash:MP,CB,\r\n"}},
        {"samsung-slc-512m", {0xA4, 1, 1, 4, 128, 64, 4096, 4096, 1,
            ChipLines("EC-DC-10-95-54", "(Page=2K, Block=128K,64,4096-0)", 1) + "   Samsung Flash:MP,\r\n" + kForceCE}},
        {"samsung-mlc-1g", {0xA6, 1, 1, 4, 256, 128, 4096, 4096, 1,
            ChipLines(kSamsungMlc, kSamsungMlcGeometry, 1) + "   Samsung Flash:MLC,MP,\r\n" + kForceCE}},
        {"samsung-mlc-4g-4ce", {0xA6, 1, 4, 4, 256, 128, 4096, 16384, 0,
            ChipLines(kSamsungMlc, kSamsungMlcGeometry, 4) + "   Samsung Flash:MLC,MP,\r\n"}},
        {"samsung-mlc-8g-8ce", {0xA7, 1, 8, 4, 256, 128, 4096, 32768, 0,
            ChipLines(kSamsungMlc, kSamsungMlcGeometry, 8) + "   Samsung Flash:MLC,MP,\r\n"}},
        {"samsung-mlc-4k-2g", {0xA7, 1, 1, 8, 512, 128, 4096, 4096, 1,
            ChipLines("EC-D5-14-B6-74", "(Page=4K, Block=512K,128,4096-0)", 1) + "   Samsung Flash:MLC,MP,\r\n" +
                kForceCE}},
        // 65,536 blocks: more than the station formats.
        {"samsung-mlc-32g-8ce", {0xA7, 0, 8, 8, 512, 128, 8192, 0, 0,
            ChipLines("EC-D7-55-B6-78", "(Page=4K, Block=512K,128,8192-0)", 8) + "   Samsung Flash:MLC,MP,\r\n"
                "   ### Error: Block number too large to support.\r\n"}},
        // 4 KB pages and 512 KB blocks, reported as 2 KB and 256 KB in the old ID layout.
        {"samsung-mlc-newid-2g", {0xA6, 1, 1, 4, 256, 128, 4096, 4096, 1,
            ChipLines("EC-D5-94-29-34", "(New ID Flash, Page=4K, Block=512K,128,4096)", 1) +
                "   Samsung Flash:MLC,MP,CP,\r\n" + kForceCE}},
        {"toshiba-slc-abl-256m", {0xA4, 1, 1, 4, 128, 64, 2048, 2048, 1,
            ChipLines("98-DA-80-95-50", "(Page=2K, Block=128K,64,2048-0)", 1) +
                "   Toshiba 2Gb SLC-ABL flash.(64)\r\n" + kForceCE}},
        // The extended information (FF 03 7A) marks the part as ABL.
        {"toshiba-mlc-abl-2g", {0xA6, 1, 1, 8, 512, 128, 4096, 4096, 1,
            ChipLines("98-D5-94-BA-54", "(Page=4K, Block=512K,128,4096-0)", 1) + "   Toshiba ABL flash(128).\r\n" +
                kForceCE}},
        {"hynix-mlc-1g", {0xA5, 1, 1, 4, 256, 128, 4096, 4096, 1,
            ChipLines("AD-D3-14-A5-64", "(Page=2K, Block=256K,128,4096-0)", 1) +
                "   Hynix Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n" + kForceCE}},
        // A 0x72 controller that names the station in its inquiry reads as 0x77.
        {"old-controller-72", {0x77, 1, 1, 4, 128, 64, 8192, 8192, 1,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 1) + "   Samsung Flash:MP,CB,\r\n" + kForceCE}},
        {"unsupported-8f", {0x8F, 1, 1, 4, 128, 64, 8192, 8192, 1,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 1) + "   Samsung Flash:MP,CB,\r\n" + kForceCE}},
        {"unsupported-aa", {0xAA, 1, 1, 4, 128, 64, 8192, 8192, 1,
            ChipLines(kSamsungSlc, kSamsungSlcGeometry, 1) + "   Samsung Flash:MP,CB,\r\n" + kForceCE}},
    };
    return table;
}

class SimIdentification : public ::testing::Test {
protected:
    SimIdentification() : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
    }
    ~SimIdentification() override { SetStationClock(std::make_shared<RealClock>()); }

    std::shared_ptr<sim::SimBus> bus_;
    test::TransportScope scope_;
};

TEST_F(SimIdentification, EveryShippedModel)
{
    const auto files = sim::ModelFilesIn(kSourceDir / "data" / "sim");
    ASSERT_EQ(files.size(), ExpectedModels().size());

    DriveContext context;  // ForceCE on, as the settings default it
    context.Controller = ControllerData::Load(kSourceDir / "data" / "controller");
    int port = 1;
    for (const auto& file : files) {
        std::string error;
        const auto loaded = sim::LoadModelFile(file, &error);
        ASSERT_TRUE(loaded) << error;
        const sim::SimDiskModel& model = *loaded;
        SCOPED_TRACE(model.name);
        const DeviceHandle device = bus_->Plug(port++, std::make_shared<sim::SimDisk>(model));
        ASSERT_NE(device, kNoDevice);

        StringLog log;
        CR743Byte drive(device, context);
        drive.Log = &log;
        drive.Flash.SectorsPerPage = 0;
        drive.Flash.BlockKB = 0;
        drive.Flash.NewIdFlash = model.newId ? 1 : 0;
        EXPECT_EQ(drive.ReadFlashInfo(), 1);
        const FlashParams& f = drive.Flash;
        auto it = ExpectedModels().find(model.name);
        if (it == ExpectedModels().end()) {
            ADD_FAILURE() << "no datasheet geometry for " << model.name;
            continue;
        }
        const Expected& e = it->second;
        EXPECT_EQ(drive.FirmwareVersion, e.firmware);
        EXPECT_EQ(f.CECount, e.ceCount);
        EXPECT_EQ(f.SectorsPerPage, e.sectorsPerPage);
        EXPECT_EQ(f.BlockKB, e.blockKB);
        EXPECT_EQ(f.PagesPerBlock, e.pagesPerBlock);
        EXPECT_EQ(f.ChipBlocks, e.chipBlocks);
        EXPECT_EQ(f.TotalBlocks, e.totalBlocks);
        EXPECT_EQ(f.GoodBlocks, e.result == 1 ? e.totalBlocks : 0u);
        EXPECT_EQ(drive.ForceCEEnabled, e.forceCE);
        // The flash-status read ends with the sorting table search; a new disk has none.
        EXPECT_EQ(log.Text(), e.log + "\r\n\r\n   Searching OLD defect table ... ...\r\n"
                                      "   #######################\r\n"
                                      "    No Defect Table found \r\n"
                                      "   #######################\r\n");

        // The simulated chip's own geometry (its datasheet decoding) is what the station found.
        std::string why;
        const auto nand = sim::DecodeGeometry(model.chipId, model.newId, model.ceCount, &why);
        ASSERT_TRUE(nand) << why;
        EXPECT_EQ(f.PagesPerBlock, nand->pagesPerBlock);
        EXPECT_EQ(f.ChipBlocks, nand->blocksPerCe);
        EXPECT_EQ(f.SectorsPerPage * (model.newId ? 2 : 1), nand->SectorsPerPage());
        EXPECT_EQ(f.BlockKB * (model.newId ? 2 : 1), nand->BlockKb());
        if (e.result == 1) {
            EXPECT_EQ(f.TotalBlocks, nand->TotalBlocks());
        }
    }
}

// The production job hands the drive the geometry of the slot's catalogue line (the
// arrival check over data/FlashList.ini): 2 x page KB sectors per page, the block KB
// and the NewID word. With it every model must come out as its chips are.
TEST_F(SimIdentification, EveryShippedModelWithItsCatalogueGeometry)
{
    const auto catalogue = LoadCatalogue(kSourceDir / "data" / "FlashList.ini");
    ASSERT_TRUE(catalogue.has_value());
    DriveContext context;
    int port = 1;
    for (const auto& file : sim::ModelFilesIn(kSourceDir / "data" / "sim")) {
        std::string error;
        const auto model = sim::LoadModelFile(file, &error);
        ASSERT_TRUE(model) << error;
        SCOPED_TRACE(model->name);
        const auto it = ExpectedModels().find(model->name);
        ASSERT_NE(it, ExpectedModels().end());
        const Expected& e = it->second;
        const DeviceHandle device = bus_->Plug(port++, std::make_shared<sim::SimDisk>(*model));

        std::array<uint8_t, 512> table{};
        ASSERT_TRUE(ReadFlashIdTable(device, table.data()));
        const FlashCheck check = CheckFlashTable(table.data(), catalogue, 0);
        ASSERT_TRUE(check.recordSet) << "the catalogue knows the chip";
        EXPECT_EQ(check.newId, model->newId ? 1 : 0) << "the catalogue's NewID word";

        CR743Byte drive(device, context);
        drive.Flash.SectorsPerPage = static_cast<uint32_t>(2 * check.pageKB);
        drive.Flash.BlockKB = static_cast<uint32_t>(check.blockKB);
        drive.Flash.NewIdFlash = static_cast<uint32_t>(check.newId);
        drive.ReadFlashInfo();
        const FlashParams& f = drive.Flash;
        EXPECT_EQ(f.CECount, e.ceCount);
        EXPECT_EQ(f.SectorsPerPage, e.sectorsPerPage);
        EXPECT_EQ(f.BlockKB, e.blockKB);
        EXPECT_EQ(f.PagesPerBlock, e.pagesPerBlock);
        EXPECT_EQ(f.ChipBlocks, e.chipBlocks);
        EXPECT_EQ(f.TotalBlocks, e.totalBlocks);
    }
}

} // namespace
} // namespace velmira
