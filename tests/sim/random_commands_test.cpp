// Any command block with any data phase gets an answer: no crash, no read or write
// outside the buffers, and the disk still saves and loads.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sim_fixture.h"
#include "station_side.h"
#include "support/temp_dir.h"

namespace velmira::sim::test {
namespace {

using RandomCommandsTest = SimFixture;

TEST_F(RandomCommandsTest, TheDiskSurvivesArbitraryCommands)
{
    SimDiskModel m;
    m.firmwareByte = 0xA6;
    m.chipId = {0xEC, 0xD3, 0x14, 0x25, 0x64};
    m.ceCount = 2;
    m.logicalSectors = 4096;
    DeviceHandle h = PlugModel(1, m);
    std::mt19937 rng(1234);
    // Opcodes the disk knows, so most commands get past the first check.
    const uint8_t vendor[] = {0x01, 0x02, 0x03, 0x04, 0x08, 0x09, 0x0A, 0x0C, 0x0E, 0x11, 0x12, 0x14,
                              0x1A, 0x1B, 0x1C, 0x1F, 0x25, 0x31, 0x33, 0x40, 0xA0, 0xAF};
    const char* routines[] = {"routine-force-ce.bin",      "routine-page-probe.bin",      "routine-erase-read-a6.bin",
                              "routine-program-a6.bin",    "routine-block-test-a6.bin",   "routine-last-read-address.bin",
                              "routine-erase-read-a4.bin"};
    const uint32_t lengths[] = {0, 1, 2, 16, 17, 18, 56, 512, 1024, 2048, 2560, 4096, 5120, 65536};
    int good = 0;
    for (int i = 0; i < 20000; ++i) {
        Cdb cdb{};
        for (auto& b : cdb)
            b = static_cast<uint8_t>(rng());
        const int shape = static_cast<int>(rng() % 4);
        if (shape == 0)
            cdb[0] = static_cast<uint8_t>(std::array<uint8_t, 7>{0x00, 0x03, 0x12, 0x25, 0x28, 0x2A, 0xFE}[rng() % 7]);
        else {
            cdb[0] = 0xFF;
            cdb[1] = vendor[rng() % sizeof vendor];
            if (cdb[1] == 0x03)
                cdb[2] = std::array<uint8_t, 5>{0x66, 0x68, 0x7A, 0x7B, 0x7C}[rng() % 5];
            if (shape == 2) {  // small, plausible numbers
                for (int k = 2; k < 12; ++k)
                    cdb[k] = static_cast<uint8_t>(rng() % 4);
                cdb[7] = static_cast<uint8_t>(rng() % 2 ? 128 : cdb[7]);
            }
        }
        const uint32_t length = lengths[rng() % std::size(lengths)];
        std::vector<uint8_t> data(length + 64, 0xEE);  // guard bytes after the data phase
        if (cdb[1] == 0x40 && length >= 2048) {
            const auto image = Image(routines[rng() % std::size(routines)]);
            std::copy(image.begin(), image.end(), data.begin());
        }
        ScsiCommand c;
        c.cdb = cdb;
        c.length = length;
        c.data = length ? data.data() : nullptr;
        c.direction = length == 0 ? DataDirection::None : (rng() % 2 ? DataDirection::In : DataDirection::Out);
        good += SendScsi(h, c);
        for (std::size_t k = length; k < data.size(); ++k)
            ASSERT_EQ(data[k], 0xEE) << "command " << i << " wrote past its data phase";
        if (!bus_->DiskOf(h)) {  // only a reset takes it away: put it back at once
            ASSERT_EQ(cdb[1], 0x1D);
            auto disk = bus_->Unplug(1);
            ASSERT_NE(disk, nullptr);
            h = bus_->Plug(1, disk);
        }
    }
    EXPECT_GT(good, 100);
    velmira::test::TempDir dir;
    std::string error;
    auto disk = bus_->DiskAt(1);
    ASSERT_TRUE(disk->Save(dir / "d.vsd", &error)) << error;
    EXPECT_NE(SimDisk::Load(dir / "d.vsd", &error), nullptr) << error;
}

} // namespace
} // namespace velmira::sim::test
