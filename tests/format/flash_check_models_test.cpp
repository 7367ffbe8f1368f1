// The two shipped models of the flash check's edge: on a fresh disk the controller
// scan finds 3932 and 3931 good blocks of 4096, on both sides of the 96 % line.

#include <gtest/gtest.h>

#include "drive/drive.h"
#include "drive/drive_test_support.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"

namespace velmira {
namespace {

TEST(FlashCheckModels, EdgeModelsSitOnBothSidesOfThe96PercentLine)
{
    const struct {
        const char* model;
        uint32_t good;
    } cases[] = {{"samsung-slc-512m-edge-normal", 3932}, {"samsung-slc-512m-edge-downgrade", 3931}};
    for (const auto& c : cases) {
        auto bus = std::make_shared<sim::SimBus>();
        test::TransportScope scope(std::make_shared<sim::SimTransport>(bus));
        std::string error;
        const auto model = sim::LoadModelFile(
            std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/flash-check" / (std::string(c.model) + ".ini"), &error);
        ASSERT_TRUE(model) << error;
        DriveContext context;
        CDrive drive(bus->Plug(1, std::make_shared<sim::SimDisk>(*model)), context);
        ASSERT_EQ(drive.IdentifyFlash(), 1);
        ASSERT_EQ(drive.Flash.TotalBlocks, 4096u);
        uint32_t good = 0;
        for (uint32_t first = 0; first < 4096; first += 256) {
            std::array<uint8_t, 512> status{};
            ASSERT_EQ(drive.ScanBlocks(static_cast<uint16_t>(first), 256, status), 1);
            good += static_cast<uint32_t>(std::count(status.begin(), status.begin() + 256, 0));
        }
        EXPECT_EQ(good, c.good) << c.model;
    }
    EXPECT_EQ(4096u * 96 / 100, 3932u);
}

} // namespace
} // namespace velmira
