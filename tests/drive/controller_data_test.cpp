// Loading the maker's routine images: sizes checked, problems named, one copy per process.

#include <gtest/gtest.h>

#include "drive/controller_data.h"
#include "drive_test_support.h"

namespace velmira {
namespace {

TEST(ControllerData, LoadsEveryImageOfTheRightSize)
{
    test::RoutineFolder folder;
    auto data = ControllerData::Load(folder.Path());
    EXPECT_TRUE(data->Problems().empty());
    for (const RoutineFile& f : RoutineFiles()) {
        auto image = data->Image(f.routine);
        ASSERT_EQ(image.size(), f.size) << f.fileName;
        EXPECT_EQ(image[0], test::RoutineFill(f.routine));
        EXPECT_EQ(data->Problem(f.routine), "");
    }
    EXPECT_EQ(RoutineFileOf(Routine::EraseReadA6).size, 0x4A0u);
    EXPECT_EQ(RoutineFileOf(Routine::EraseReadA4).size, 0x410u);
}

TEST(ControllerData, MissingAndWrongSizedImagesAreNamed)
{
    test::RoutineFolder folder;
    folder.Remove("page_size_probe.bin");
    folder.Write("force_ce.bin", std::vector<uint8_t>(17, 0));
    folder.Write("erase_read_a4.bin", {});
    auto data = ControllerData::Load(folder.Path());
    EXPECT_TRUE(data->Image(Routine::ForceCE).empty());
    EXPECT_TRUE(data->Image(Routine::PageSizeProbe).empty());
    EXPECT_TRUE(data->Image(Routine::EraseReadA4).empty());
    EXPECT_EQ(data->Image(Routine::EraseReadA6).size(), 0x4A0u);
    EXPECT_EQ(data->Problems(), (std::vector<std::string>{"force_ce.bin has 17 bytes, 16 expected",
                                                          "page_size_probe.bin is missing",
                                                          "erase_read_a4.bin has 0 bytes, 1040 expected"}));

    auto none = ControllerData::Load(folder.Path() / "no-such-folder");
    EXPECT_EQ(none->Problems().size(), kRoutineCount);
}

TEST(ControllerData, OneSharedCopyPerFolder)
{
    test::RoutineFolder folder;
    auto first = SharedControllerData(folder.Path());
    folder.Remove("force_ce.bin");  // a later change on disk is not seen by this process
    auto second = SharedControllerData(folder.Path() / ".");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->Image(Routine::ForceCE).size(), 16u);
}

} // namespace
} // namespace velmira
