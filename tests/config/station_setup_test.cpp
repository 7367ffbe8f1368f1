/*
 * Runs the station's start-up in temporary folders and checks both its results, the StationSetup
 * it fills and the files it leaves behind. A start copies the shipped files that are absent, reads
 * the station file once and lays the overrides for this run over the values, without writing them
 * back. Messages for the operator collect in the prompt, while a refused start returns false with
 * its reason in error. Later tests cover a start without data, the number of times the station
 * file is opened, counted through inotify, and paths that are not usable files.
 */
#include "config/station_setup.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <algorithm>

#include "config/setting_sector_image.h"
#include "config/settings_file.h"
#include "device/port_table.h"
#include "platform/ini_profile.h"
#include "recording_prompt.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

// The build passes the source folder in as a macro, so the tests need no argument to find the
// shipped files.
const std::filesystem::path kData = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data";

TEST(StationSetup, FirstRunCopiesTheShippedFilesAndReadsThem)
{
    test::TempDir dir;
    // This folder does not exist yet, so the start has to create it before it can copy anything.
    auto work = dir / "station";
    test::RecordingPrompt prompt;
    StationSetup setup;
    std::string error;
    ASSERT_TRUE(SetUpStation({work, kData, {}}, prompt, setup, &error)) << error;
    EXPECT_EQ(setup.copiedFiles.size(), 3u);
    EXPECT_TRUE(setup.stationFileRead);
    // Reading the first message works even though the list should be empty, because the streamed
    // part is evaluated only when the check fails, and then there is one.
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0];
    EXPECT_EQ(setup.paths.LanguageFile, work / "English.ini");
    EXPECT_TRUE(setup.texts.HasLanguageFile());
    EXPECT_EQ(setup.values.settings.COMPUTER_NAME, "0001");
    EXPECT_EQ(setup.values.settings.Version, "1.0       ");
    EXPECT_EQ(setup.values.settings.VendorName, "VELMIRA");
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 2);
    EXPECT_EQ(setup.values.settings.RecordSize, 1972);
    EXPECT_EQ(setup.values.station.DefaultConfigPassword, "3917402");  // a setting, not built in
    EXPECT_EQ(setup.values.settings.ConfigPassword, "3917402");
    EXPECT_EQ(setup.values.station.Options.U8(FeatureOptions::kId22), 0x0C);
    EXPECT_EQ(test::TempDir::Read(work / "MP.INI"), test::TempDir::Read(kData / "MP.INI"));

    // The template's section "CurrentSetting" is what a save writes.
    StationValues values = setup.values;
    OperatorTexts texts;
    ASSERT_EQ(SaveProductionSettings(setup.paths.StationFile, setup.paths, values, texts, prompt), SaveResult::Saved);
    // Saving the values just read must give the template again byte for byte. Key order, number
    // format and line ends of the writer therefore have to agree with the shipped file, and a
    // change to either needs the same change in the other.
    EXPECT_EQ(test::TempDir::Read(work / "MP.INI"), test::TempDir::Read(kData / "MP.INI"));

    // A second run copies nothing and keeps the operator's changes.
    ASSERT_TRUE(WriteProfileString(work / "MP.INI", "CurrentSetting", "FlashTypeIndex", "3"));
    StationSetup again;
    // Copying the station file again would bring the index back to the shipped 2, so reading 3
    // afterwards proves that the operator's file was kept.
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
        // One or two of the three files are there beforehand, so two or one are copied. The text
        // of the files already present differs from the shipped contents, so overwriting one would
        // show in the comparison below.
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
    // A bare name stands for a key of "CurrentSetting"; a section and a slash before the name
    // reach another section, here OEM. The value passes through the usual reading, so "AB" is
    // padded to four characters.
    ASSERT_TRUE(SetUpStation({dir.path(), kData, {"FlashTypeIndex=3", "OEM/COMPUTER_NAME=AB", "SNLength=3"}},
                             prompt, setup, &error))
        << error;
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 3);
    EXPECT_EQ(setup.values.settings.COMPUTER_NAME, "AB  ");
    // A short serial number is only a warning: it goes to the prompt and the start goes on, unlike
    // the refusals, which end up in error.
    EXPECT_EQ(prompt.messages, std::vector<std::string>{"SN length is small than 13-byte !"});
    // The file still holds the shipped 2. The -1 would be the answer if the key were missing.
    EXPECT_EQ(GetProfileInt(dir / "MP.INI", "CurrentSetting", "FlashTypeIndex", -1), 2);

    StationSetup bad;
    // An unknown name stops the start instead of being passed over, so a misspelt override cannot
    // go unnoticed.
    EXPECT_FALSE(SetUpStation({dir.path(), kData, {"NoSuchSetting=1"}}, prompt, bad, &error));
    EXPECT_EQ(error, "unknown setting: NoSuchSetting");
}

// An override is a value typed into the configuration: what its control could not hold,
// and what OK would refuse, stops the start with the configuration's own message.
TEST(StationSetup, OverridesFollowTheConfigurationsRules)
{
    struct Case {
        // The refused values lie just outside their limits where there is one: 0x10000 is 65536,
        // one above the largest VID, "TOO LONG!" has 9 characters for 8, and the password has 21
        // for 20. The messages repeat a number as it was typed, so 0x10000 stays hexadecimal.
        std::vector<std::string> overrides;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {{"FlashTypeIndex=9"}, "FlashTypeIndex must be from 0 to 7, not 9"},
        {{"CurrentSetting/VID=0x10000"}, "VID must be from 0 to 65535, not 0x10000"},
        {{"ReadWriteTest=ten"}, "ReadWriteTest takes a whole number, not \"ten\""},
        {{"ReadWriteTest=-1"}, "ReadWriteTest must be from 0 to 100, not -1"},
        {{"CopyBack=2"}, "CopyBack must be from 0 to 1, not 2"},
        {{"VendorName=TOO LONG!"}, "VendorName holds at most 8 characters"},
        {{"SecurePassword=123456789012345678901"}, "SecurePassword holds at most 20 characters"},
        {{"Partition-1=1"}, "You have not input the ISO file path !"},
        {{"Partition-1=1", "CDROM_ISO=   "}, "You have not input the ISO file path !"},
        {{"FixedSN=ABCDEFGHIJKLMN"}, "You input SN length is greater than parameter setting !"},
        {{"Partition-1=1", "CDROM_ISO=cd.iso", "Partition-2=1"}, "Your setting is not correct !"},
        {{"VID=0x0C76", "PID= 7 "}, nullptr},
        {{"VendorName=\"ACME\""}, nullptr},
        {{"Partition-1=1", "CDROM_ISO=cd.iso", "Partition-2=2"}, nullptr},
        {{"FixedSN=ABCDEFGHIJKLMN", "SNLength=14"}, nullptr},
        {{"LED=7", "DisplayBinCode=5", "AutoHPMode=9"}, nullptr},  // no control: any number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides[0]);
        test::TempDir dir;
        test::RecordingPrompt prompt;
        StationSetup setup;
        std::string error;
        // Rules that join several settings are applied to the finished set and not after each
        // override: the fourteen letters of FixedSN come before SNLength=14 in their list and are
        // still accepted. In the same way, Partition-1=1 is refused alone but passes once an image
        // and a fitting second partition are given.
        EXPECT_EQ(SetUpStation({dir.path(), kData, c.overrides}, prompt, setup, &error), c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_EQ(error, c.refusal);
        }
    }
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
    // A missing data folder is no failure. The start returns true with default values, and the
    // operator gets one message about the station file.
    ASSERT_TRUE(SetUpStation({dir.path(), dir / "no-data", {}}, prompt, setup, &error));
    EXPECT_FALSE(setup.stationFileRead);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], "INI file [" + (dir / "MP.INI").string() + "] is missing");
    // No file was read, so this 2 is the built-in default, the same number that the shipped file
    // sets.
    EXPECT_EQ(setup.values.settings.FlashTypeIndex, 2);
    EXPECT_EQ(setup.values.station.Options.U32(FeatureOptions::kId13), 1u);
    EXPECT_EQ(setup.values.settings.RecordSize, 0);  // the station reader did not run
}

// Counts how often one file of a folder is opened (inotify sees every open, whoever opens).
class OpenCounter {
public:
    OpenCounter(const std::filesystem::path& folder, std::string name) : name_(std::move(name))
    {
        // Without the non-blocking flag, Take would wait for the next event once the queue is
        // empty, instead of returning its count.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(fd_); }
    bool Watching() const { return fd_ >= 0; }
    // Opens since the last call.
    int Take()
    {
        int opens = 0;
        // The events are used in place through a cast, so the buffer needs their alignment. One
        // read can deliver several of them.
        alignas(inotify_event) std::array<char, 8192> buffer;
        // Reading goes on until the queue is drained; the read then returns -1, which ends the
        // loop. Anything left behind would be counted by the next call.
        for (ssize_t n; (n = ::read(fd_, buffer.data(), buffer.size())) > 0;)
            for (char* p = buffer.data(); p < buffer.data() + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // Events about the folder itself carry no name and have a length of 0, so the
                // length is tested first. For files the name is relative to the watched folder,
                // which is why a plain file name is compared.
                if (event->len > 0 && name_ == event->name)
                    ++opens;
                // Events vary in size: the name follows the fixed part, and len includes its
                // padding. Stepping by the fixed part alone would land inside the name.
                p += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int fd_ = -1;
    std::string name_;
};

TEST(StationSetup, TheStationFileIsReadOncePerStartAndOncePerChange)
{
    test::TempDir dir;
    test::RecordingPrompt prompt;
    std::string error;
    StationSetup first;
    // This first start copies the files and would add opens of its own, so the counter is created
    // only after it.
    ASSERT_TRUE(SetUpStation({dir.path(), kData, {}}, prompt, first, &error)) << error;

    OpenCounter opens(dir.path(), "MP.INI");
    ASSERT_TRUE(opens.Watching());
    StationSetup setup;
    ASSERT_TRUE(SetUpStation({dir.path(), kData, {}}, prompt, setup, &error)) << error;
    EXPECT_EQ(opens.Take(), 1);

    // The learned ports come from the start-up copy; each port learned is one change.
    IniPortStore ports(setup.paths.StationFile, setup.stationFile);
    PortTable table;
    table.Load(ports);
    EXPECT_EQ(opens.Take(), 0);
    // Learn returns the slot it used. Slot 0 is the one read back by At(0) and stored under
    // "Port-0".
    EXPECT_EQ(table.Learn(0x1234, ports), 0);
    EXPECT_EQ(opens.Take(), 1);
    // Loading again finds the new port without opening the file, so the store keeps its own copy
    // in step with what it writes.
    table.Load(ports);
    EXPECT_EQ(table.At(0), 0x1234);
    EXPECT_EQ(opens.Take(), 0);
    // This read opens the file itself, so it has to come after the last count.
    EXPECT_EQ(GetProfileInt(setup.paths.StationFile, kUsbPortSection, "Port-0", 0), 0x1234);
}

// Files that cannot be settings files stop the start with a reason, at once and without
// touching them: a FIFO (which would block the reader for ever), a folder, a file beyond
// the settings size limit.
TEST(StationSetup, StationFilesThatAreNoFilesStopTheStart)
{
    struct Case {
        const char* name;
        enum { Fifo, Folder, Huge } kind;
        const char* error;
    } cases[] = {
        {"MP.INI", Case::Fifo, "cannot use the station file: "},
        {"MP.INI", Case::Folder, "cannot use the station file: "},
        {"MP.INI", Case::Huge, "cannot use the station file: "},
        {"FlashList.ini", Case::Fifo, "cannot use the flash catalogue: "},
        {"FlashList.ini", Case::Huge, "cannot use the flash catalogue: "},
        {"English.ini", Case::Fifo, "cannot use the language file: "},
        {"English.ini", Case::Folder, "cannot use the language file: "},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::RecordingPrompt prompt;
        std::string error;
        // The other two files are put in place, so the one under test is the only thing that can
        // stop the start.
        for (const char* name : kShippedStationFiles)
            if (std::string(name) != c.name)
                dir.Write(name, test::TempDir::Read(kData / name));
        const auto path = dir / c.name;
        if (c.kind == Case::Fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (c.kind == Case::Folder)
            std::filesystem::create_directory(path);
        else
            dir.Write(c.name, "[CurrentSetting]\r\n" + std::string(kMaxProfileFileBytes, ';'));

        StationSetup setup;
        EXPECT_FALSE(SetUpStation({dir.path(), kData, {}}, prompt, setup, &error)) << c.name;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        const char* reason = c.kind == Case::Huge ? " is larger than 1048576 bytes" : " is not a regular file";
        EXPECT_NE(error.find(path.string() + reason), std::string::npos) << error;
        // The reason is returned in error only; the operator is not prompted as well.
        EXPECT_TRUE(prompt.messages.empty());
        if (c.kind == Case::Huge) {
            // The section line is 16 characters plus a carriage return and a line feed, 18 bytes
            // in all, so the file is 18 bytes over the limit. An unchanged size shows that it was
            // neither shortened nor replaced by the shipped one.
            EXPECT_EQ(std::filesystem::file_size(path), 18 + kMaxProfileFileBytes);
        }
    }
}

} // namespace
} // namespace velmira
