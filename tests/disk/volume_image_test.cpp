// Empty volumes over a table of unit sizes that crosses every boundary of the layout,
// each judged by fsck.fat and mtools.

#include <gtest/gtest.h>

#include <ctime>

#include "disk/boot_records.h"
#include "disk/directory_entries.h"
#include "disk/fat_tools.h"
#include "disk/volume_builder.h"
#include "platform/clock.h"

namespace velmira {
namespace {

using test::CheckWithFsck;
using test::MtoolsImage;
using test::RunTool;

struct SizeCase {
    uint32_t Sectors;
    FatType Type;
    uint32_t SectorsPerCluster;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) { return out << c.Sectors << " sectors"; }

class VolumeImage : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override
    {
        const std::string missing = test::MissingFatTools();
        if (!missing.empty())
            FAIL() << missing;
    }
    test::TempFolder temp_;
};

TEST_P(VolumeImage, IsAcceptedByFsckAndMtools)
{
    const SizeCase& c = GetParam();
    auto builder = VolumeBuilder::Create(c.Sectors, "VELMIRA");
    ASSERT_NE(builder, nullptr);
    const FatVolume& v = builder->Volume();
    EXPECT_EQ(v.Type(), c.Type);
    EXPECT_EQ(v.SectorsPerCluster(), c.SectorsPerCluster);
    builder->Finish();

    const test::ToolRun fsck = CheckWithFsck(*builder, temp_.Path());
    EXPECT_EQ(fsck.ExitCode, 0) << fsck.Output;

    const auto unit = temp_.Path() / "unit.img";
    test::WriteUnitFile(*builder, unit);
    const test::ToolRun mdir = RunTool({"mdir", "-i", MtoolsImage(unit), "::"});
    EXPECT_EQ(mdir.ExitCode, 0) << mdir.Output;
    EXPECT_NE(mdir.Output.find("Volume in drive : is VELMIRA"), std::string::npos) << mdir.Output;
    EXPECT_NE(mdir.Output.find("No files"), std::string::npos) << mdir.Output;

    // The image ends on a 2048-byte boundary and holds the FATs and the root directory.
    EXPECT_EQ(builder->ImageBytes() % 2048, 0u);
    const uint32_t afterRoot = c.Type == FatType::Fat32 ? v.SectorsPerCluster() : 32;
    EXPECT_EQ(builder->ImageBytes(), ((uint64_t(v.RootDirectorySector()) + 32 + afterRoot + 3) / 4 * 4) * 512);
}

// MB boundaries of the width choice and of the cluster sizes, a unit whose FAT by the
// formula alone would miss one entry (745,920), a 1,000,000-sector unit,
// the largest FAT16 units (64 sectors per cluster) and small and large FAT32 units.
INSTANTIATE_TEST_SUITE_P(
    Sizes, VolumeImage,
    ::testing::Values(SizeCase{2016, FatType::Fat12, 2}, SizeCase{4095 + 2016, FatType::Fat12, 8},
                      SizeCase{32767, FatType::Fat12, 8}, SizeCase{32768, FatType::Fat16, 4},
                      SizeCase{262'143 + 2016, FatType::Fat16, 8}, SizeCase{745'920, FatType::Fat16, 16},
                      SizeCase{1'000'000, FatType::Fat16, 16},
                      SizeCase{2'097'152 + 2016, FatType::Fat16, 64}, SizeCase{4'192'256, FatType::Fat16, 64},
                      SizeCase{4'194'303, FatType::Fat16, 64}, SizeCase{4'194'304, FatType::Fat32, 8},
                      SizeCase{16'777'216 + 2016 + 63, FatType::Fat32, 16},
                      SizeCase{33'554'432 + 2016 + 63, FatType::Fat32, 32},
                      SizeCase{67'108'864 + 2016 + 63, FatType::Fat32, 64},
                      SizeCase{250'000'000, FatType::Fat32, 64}),
    [](const ::testing::TestParamInfo<SizeCase>& p) { return std::to_string(p.param.Sectors); });

} // namespace
} // namespace velmira
