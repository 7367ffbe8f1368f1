#include "config/station_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/setting_sector_image.h"
#include "config/settings_file.h"
#include "platform/ini_profile.h"
#include "recording_prompt.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

const std::filesystem::path kData = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data";

TEST(StationSetup, FirstRunCopiesTheShippedFilesAndReadsThem)
{
    test::TempDir dir;
    auto work = dir / "station";
    test::RecordingPrompt prompt;
    StationSetup setup;
    std::string error;
    ASSERT_TRUE(SetUpStation({work, kData, {}}, prompt, setup, &error)) << error;
    EXPECT_EQ(setup.copiedFiles.size(), 3u);
    EXPECT_TRUE(setup.stationFileRead);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
    EXPECT_EQ(setup.paths.LanguageFile, work / "English.ini");
    EXPECT_TRUE(setup.texts.HasLanguageFile());
    EXPECT_EQ(setup.values.settings.COMPUTER_NAME, "0001");
    EXPECT_EQ(setup.values.settings.Version, "1.0       ");
    EXPECT_EQ(setup.values.settings.VendorName, "VELMIRA");
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 2);
    EXPECT_EQ(setup.values.settings.RecordSize, 1972);
    EXPECT_EQ(setup.values.station.Options.U8(FeatureOptions::kId22), 0x0C);
    EXPECT_EQ(test::TempDir::Read(work / "MP.INI"), test::TempDir::Read(kData / "MP.INI"));

    // The template's section "CurrentSetting" is what a save writes.
    StationValues values = setup.values;
    OperatorTexts texts;
    ASSERT_EQ(SaveProductionSettings(setup.paths.StationFile, setup.paths, values, texts, prompt), SaveResult::Saved);
    EXPECT_EQ(test::TempDir::Read(work / "MP.INI"), test::TempDir::Read(kData / "MP.INI"));

    // A second run copies nothing and keeps the operator's changes.
    ASSERT_TRUE(WriteProfileString(work / "MP.INI", "CurrentSetting", "FlashTypeIndex", "3"));
    StationSetup again;
    ASSERT_TRUE(SetUpStation({work, kData, {}}, prompt, again, &error));
    EXPECT_TRUE(again.copiedFiles.empty());
    EXPECT_EQ(again.values.settings.FlashTypeIndex, 3);
}

// A first run cut short leaves some of the shipped files; the next start adds the others
// and keeps what is there, and clears the temporary file of a write that never finished.
TEST(StationSetup, EveryStartCompletesTheWorkingFolder)
{
    const std::vector<std::vector<std::string>> present = {
        {"MP.INI"}, {"MP.INI", "FlashList.ini"}, {"MP.INI", "English.ini"}, {"FlashList.ini"}, {"English.ini"}};
    for (const auto& files : present) {
        SCOPED_TRACE(files[0] + (files.size() > 1 ? " + " + files[1] : ""));
        test::TempDir dir;
        for (const std::string& name : files)
            dir.Write(name, "[OEM]\r\nCOMPUTER_NAME=KEPT\r\n");
        const auto stale = dir.Write(".MP.INI.velmira-tmp-Ab12Cd", "half");
        test::RecordingPrompt prompt;
        StationSetup setup;
        std::string error;
        ASSERT_TRUE(SetUpStation({dir.path(), kData, {}}, prompt, setup, &error)) << error;
        EXPECT_EQ(setup.copiedFiles.size(), 3 - files.size());
        for (const char* name : kShippedStationFiles) {
            const bool kept = std::find(files.begin(), files.end(), name) != files.end();
            EXPECT_EQ(test::TempDir::Read(dir / name),
                      kept ? "[OEM]\r\nCOMPUTER_NAME=KEPT\r\n" : test::TempDir::Read(kData / name))
                << name;
        }
        EXPECT_FALSE(std::filesystem::exists(stale));
    }
}

TEST(StationSetup, OverridesApplyForOneRunOnly)
{
    test::TempDir dir;
    test::RecordingPrompt prompt;
    StationSetup setup;
    std::string error;
    ASSERT_TRUE(SetUpStation({dir.path(), kData, {"FlashTypeIndex=9", "OEM/COMPUTER_NAME=AB", "SNLength=3"}},
                             prompt, setup, &error))
        << error;
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 0);
    EXPECT_EQ(setup.values.settings.COMPUTER_NAME, "AB  ");
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"SN length is small than 13-byte !"});
    EXPECT_EQ(GetProfileInt(dir / "MP.INI", "CurrentSetting", "FlashTypeIndex", -1), 2);

    StationSetup bad;
    EXPECT_FALSE(SetUpStation({dir.path(), kData, {"NoSuchSetting=1"}}, prompt, bad, &error));
    EXPECT_EQ(error, "unknown setting: NoSuchSetting");
}

TEST(StationSetup, BuiltInDataFolderHoldsTheShippedFiles)
{
    for (const char* name : kShippedStationFiles)
        EXPECT_TRUE(std::filesystem::is_regular_file(DefaultDataDir() / name)) << DefaultDataDir() / name;
}

TEST(StationSetup, WithoutDataTheStationStartsOnDefaults)
{
    test::TempDir dir;
    test::RecordingPrompt prompt;
    StationSetup setup;
    std::string error;
    ASSERT_TRUE(SetUpStation({dir.path(), dir / "no-data", {}}, prompt, setup, &error));
    EXPECT_FALSE(setup.stationFileRead);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], "INI file [" + (dir / "MP.INI").string() + "] is missing");
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 2);
    EXPECT_EQ(setup.values.station.Options.U32(FeatureOptions::kId13), 1u);
    EXPECT_EQ(setup.values.settings.RecordSize, 0);  // the station reader did not run
}

} // namespace
} // namespace velmira
