// Disk model files: the shipped ones load, bad ones are refused with a reason.

#include <gtest/gtest.h>

#include "sim/sim_model_file.h"
#include "support/temp_dir.h"

namespace velmira::sim {
namespace {

TEST(SimModelFile, ReadsEveryKey)
{
    velmira::test::TempDir dir;
    const auto file = dir.Write("m.ini", "; comment\r\n[Model]\r\nName=x\r\nFirmwareByte=0xA7\r\nCECount=4\r\n"
                                         "ChipID=98 d5 94 BA 54\r\nNewID=1\r\nResetDelayMs=250\r\nSeed=77\r\n"
                                         "Vendor=ACME\r\n");
    std::string error;
    auto m = LoadModelFile(file, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->name, "x");
    EXPECT_EQ(m->firmwareByte, 0xA7);
    EXPECT_EQ(m->ceCount, 4);
    EXPECT_EQ(m->chipId, (ChipId{0x98, 0xD5, 0x94, 0xBA, 0x54}));
    EXPECT_TRUE(m->newId);
    EXPECT_EQ(m->resetDelayMs, 250u);
    EXPECT_EQ(m->seed, 77u);
    EXPECT_EQ(m->vendor, "ACME");
    EXPECT_EQ(m->productTag, DefaultModel().productTag) << "a missing key keeps the default";
}

TEST(SimModelFile, BadFilesAreRefusedWithAReason)
{
    velmira::test::TempDir dir;
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[Other]\nName=x\n", "has no [Model] section"},
        {"[Model]\nFirmwareByte=0x1A0\n", "FirmwareByte is not a byte"},
        {"[Model]\nCECount=9\n", "CECount is not 1..8"},
        {"[Model]\nCECount=0\n", "CECount is not 1..8"},
        {"[Model]\nChipID=EC D3 51 95\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nChipID=EC D3 51 95 58 00\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nChipID=EC D3 51 95 XY\n", "ChipID is not five hexadecimal bytes"},
        {"[Model]\nNewID=yes\n", "NewID is not 0 or 1"},
    };
    for (const auto& c : cases) {
        const auto file = dir.Write("bad.ini", c.text);
        std::string error;
        EXPECT_FALSE(LoadModelFile(file, &error)) << c.text;
        EXPECT_EQ(error, file.string() + ": " + c.reason) << c.text;
    }
    std::string error;
    EXPECT_FALSE(LoadModelFile(dir / "missing.ini", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace velmira::sim
