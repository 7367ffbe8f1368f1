// Loading the maker's routine images: sizes checked, problems named, one copy per process.

#include <gtest/gtest.h>

#include <algorithm>

#include "drive/controller_data.h"
#include "drive_test_support.h"
#include "sim/controller_images.h"

namespace velmira {
namespace {

// The folder fills each file with 1 plus its position in MakerFiles(), while ControllerFill adds 1
// to the enum value. The first byte therefore shows that table order and enum order agree. The
// size check is an ASSERT because image[0] on an empty image would be out of bounds.
TEST(ControllerData, LoadsEveryImageOfTheRightSize)
{
    test::ControllerFolder folder;
    auto data = ControllerData::Load(folder.Path());
    EXPECT_TRUE(data->Problems().empty());
    for (const MakerFileInfo& f : MakerFiles()) {
        auto image = data->Image(f.file);
        ASSERT_EQ(image.size(), f.size) << f.fileName;
        EXPECT_EQ(image[0], test::ControllerFill(f.file));
        EXPECT_EQ(data->Problem(f.file), "");
    }
    // The loop takes its sizes from the same table as the folder, so these two literals pin them
    // independently.
    EXPECT_EQ(MakerFileOf(MakerFile::EraseReadA6).size, 0x4A0u);
    EXPECT_EQ(MakerFileOf(MakerFile::EraseReadA4).size, 0x410u);
}

TEST(ControllerData, MissingAndWrongSizedImagesAreNamed)
{
    test::ControllerFolder folder;
    folder.Remove("routine-page-probe.bin");
    folder.Write("routine-force-ce.bin", std::vector<uint8_t>(17, 0));
    // An empty file is reported with its size, 0 against 1040 (0x410), and not as missing.
    folder.Write("routine-erase-read-a4.bin", {});
    auto data = ControllerData::Load(folder.Path());
    EXPECT_TRUE(data->Image(MakerFile::ForceCE).empty());
    EXPECT_TRUE(data->Image(MakerFile::PageSizeProbe).empty());
    EXPECT_TRUE(data->Image(MakerFile::EraseReadA4).empty());
    EXPECT_EQ(data->Image(MakerFile::EraseReadA6).size(), 0x4A0u);
    // The problems come in the loader's own order: the page probe was removed first but is named
    // second.
    EXPECT_EQ(data->Problems(), (std::vector<std::string>{"routine-force-ce.bin has 17 bytes, 16 expected",
                                                          "routine-page-probe.bin is missing",
                                                          "routine-erase-read-a4.bin has 0 bytes, 1040 expected"}));

    // A folder that does not exist still yields an object, with one problem per maker file.
    auto none = ControllerData::Load(folder.Path() / "no-such-folder");
    EXPECT_EQ(none->Problems().size(), kMakerFileCount);
}

TEST(ControllerData, OneSharedCopyPerFolder)
{
    test::ControllerFolder folder;
    auto first = SharedControllerData(folder.Path());
    folder.Remove("routine-force-ce.bin");  // a later change on disk is not seen by this process
    // The added "." spells the same folder differently and must still find the first copy.
    auto second = SharedControllerData(folder.Path() / ".");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->Image(MakerFile::ForceCE).size(), 16u);
}

TEST(ControllerData, ShippedFolderMatchesWhatTheStationReads)
{
    // The simulator writes the synthetic files; the station reads them by the same
    // names and sizes.
    std::size_t matched = 0;
    for (const auto& image : sim::ControllerImages()) {
        const auto files = MakerFiles();
        const auto info = std::find_if(files.begin(), files.end(),
                                        [&](const MakerFileInfo& f) { return std::string(f.fileName) == image.file; });
        ASSERT_NE(info, files.end()) << image.file;
        EXPECT_EQ(info->size, image.size) << image.file;
        ++matched;
    }
    // With distinct names, an equal count means that neither list has a file the other lacks.
    EXPECT_EQ(matched, kMakerFileCount);
    auto shipped = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data" / "controller");
    // The message is evaluated on failure only, so front() is not called on an empty list.
    EXPECT_TRUE(shipped->Problems().empty()) << shipped->Problems().front();
}

} // namespace
} // namespace velmira
