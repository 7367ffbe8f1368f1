/*
 * Exercises the life of the production settings: loading [CurrentSetting] into a StationValues
 * record, deriving further values from it, and saving it back into a file. The plain tests parse
 * text in memory through LoadText, while the SettingsFileOnDisk tests work on real files in a
 * temporary directory. A RecordingPrompt stands in for the operator, so a test can both choose the
 * answer to the overwrite question and see which messages were shown. Loading corrects and cuts
 * values, and saving can change the record as well as the file, so many tests check both.
 */
#include "config/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "config/operator_texts.h"
#include "config/station_paths.h"
#include "platform/ini_profile.h"
#include "recording_prompt.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

// Supplies the section header, so callers pass key lines alone. Each call starts from a fresh
// record, which means a key not in the text shows its default. Without a prompt from the caller,
// messages go to a local one and are dropped.
StationValues LoadText(const std::string& section, test::RecordingPrompt* prompt = nullptr)
{
    test::RecordingPrompt local;
    StationValues v;
    LoadProductionSettings(IniDocument::Parse("[CurrentSetting]\r\n" + section), v, prompt ? *prompt : local);
    return v;
}

TEST(SettingsFile, MissingKeysTakeDefaults)
{
    test::RecordingPrompt prompt;
    StationValues v = LoadText("", &prompt);
    const ProductionSettings& s = v.settings;
    EXPECT_EQ(s.FlashTypeIndex, 2);
    EXPECT_EQ(s.SortingMethodIndex, 1);
    EXPECT_EQ(s.SortingPatternNumber, 1);
    EXPECT_EQ(s.SortingECCIndex, 2);
    EXPECT_EQ(s.UseOldTable, 1);
    EXPECT_EQ(s.ForceCE, 1);
    // 0x0C76 is 3190, the decimal form in which a save writes it.
    EXPECT_EQ(s.VID, 0x0C76);
    EXPECT_EQ(s.PID, 5);
    EXPECT_EQ(s.EnableSN, 1);
    EXPECT_EQ(s.SNLength, 13);
    // No single default is expected for CurrentSN, just the range 0 to 32767. Tests that need a
    // known number set it themselves.
    EXPECT_GE(s.CurrentSN, 0);
    EXPECT_LE(s.CurrentSN, 32767);
    EXPECT_EQ(s.DiskSizeMode, 1);
    EXPECT_EQ(s.ReadWriteTest_AutoRepair_RetryCount, 10);
    EXPECT_EQ(s.CleanDataOnRemoveDevice, 1);
    EXPECT_EQ(s.AutoHPMode, 2);
    EXPECT_EQ(s.ConfigPassword, "");  // the station sets none here
    EXPECT_TRUE(prompt.messages.empty());  // SNLength absent: no message
}

TEST(SettingsFile, RangesBooleansAndCapacities)
{
    // The pointer to member lets one table cover different int fields. Each row is loaded alone,
    // so one line can't influence the result of another. The rows sit on both sides of a limit
    // where there is one: method 13 is kept and 14 gives 0, ReadWriteTest 100 is kept and 101
    // gives 0. Switches turn a non-zero number into 1, even -3. Partition-2 accepts 2, but
    // Partition-1 does not.
    struct Case {
        const char* line;
        int ProductionSettings::*field;
        int expected;
    } cases[] = {
        {"FlashTypeIndex=9", &ProductionSettings::FlashTypeIndex, 0},  // out of range gives 0, not 2
        {"FlashTypeIndex=7", &ProductionSettings::FlashTypeIndex, 7},
        {"FlashCEIndex=4", &ProductionSettings::FlashCEIndex, 0},
        {"SortingMethodIndex=14", &ProductionSettings::SortingMethodIndex, 0},
        {"SortingMethodIndex=13", &ProductionSettings::SortingMethodIndex, 13},
        {"SortingPatternNumber=-1", &ProductionSettings::SortingPatternNumber, 0},
        {"SortingECCIndex=9", &ProductionSettings::SortingECCIndex, 0},
        {"SortingPageMode=8", &ProductionSettings::SortingPageMode, 8},
        {"FlashTimingIndex=5", &ProductionSettings::FlashTimingIndex, 0},
        {"SNFormat=4", &ProductionSettings::SNFormat, 0},
        {"DiskSizeMode=3", &ProductionSettings::DiskSizeMode, 0},
        {"ReadWriteTest=101", &ProductionSettings::ReadWriteTest, 0},
        {"ReadWriteTest=100", &ProductionSettings::ReadWriteTest, 100},
        {"Partition-1=2", &ProductionSettings::Partition1, 0},
        {"Partition-2=2", &ProductionSettings::Partition2, 2},
        {"CopyBack=5", &ProductionSettings::CopyBack, 1},
        {"UseOldTable=0", &ProductionSettings::UseOldTable, 0},
        {"EnablePostCopy=-3", &ProductionSettings::EnablePostCopy, 1},
        {"FlashIndex=250", &ProductionSettings::FlashIndex, 250},  // no range check
        {"SNLength=20", &ProductionSettings::SNLength, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadText(std::string(c.line) + "\r\n").settings.*(c.field), c.expected) << c.line;

    // Texts that are too long are cut and not refused: 10 characters of VendorName become 8, 13 of
    // DOSVolume become 11 and 60 of Flash become 39. VID keeps its low 16 bits, so 70000 becomes
    // 70000 - 65536 = 4464.
    StationValues v = LoadText("VendorName=ABCDEFGHIJ\r\nProductName=" + std::string(30, 'p') +
                               "\r\nDOSVolume=VOLUMELABEL12\r\nSNPrefix=" + std::string(20, 'x') +
                               "\r\nFlash=" + std::string(60, 'f') + "\r\nVID=70000\r\n");
    EXPECT_EQ(v.settings.VendorName, "ABCDEFGH");
    EXPECT_EQ(v.settings.ProductName.size(), 16u);
    EXPECT_EQ(v.settings.DOSVolume, "VOLUMELABEL");
    EXPECT_EQ(v.settings.SNPrefix.size(), 12u);
    EXPECT_EQ(v.flash.Flash.size(), 39u);
    EXPECT_EQ(v.settings.VID, 70000 & 0xFFFF);
}

TEST(SettingsFile, ShortSerialNumberLengthIsReportedOnceAndCorrected)
{
    // A length that is present but too short is replaced by the default 13 and reported. An absent
    // key gives the same 13 without a message, as the defaults test shows.
    test::RecordingPrompt prompt;
    StationValues v = LoadText("SNLength=5\r\n", &prompt);
    EXPECT_EQ(v.settings.SNLength, 13);
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], "SN length is small than 13-byte !");
}

TEST(SettingsFile, DerivedValues)
{
    // The 7 itself is not kept. It switches LedFlag on and sets LedBlink to 100, and the save
    // writes that 100, so the file changes from LED=7 to LED=100.
    StationValues led = LoadText("LED=7\r\n");
    EXPECT_EQ(led.settings.LedFlag, 1);
    EXPECT_EQ(led.settings.LedBlink, 100);
    IniDocument saved;
    WriteSettingsSection(led.settings, led.flash, saved);
    EXPECT_EQ(saved.Find("CurrentSetting", "LED"), "100");

    // With CopyBack and CacheProgram both 1 the byte is 0x00. CopyBack 0 adds 0x08 and
    // CacheProgram 0 adds 0x04, so both off give 0x0C. The combination 0, 1, 1 falls outside this
    // sum: it would come to 0x08 but has its own value, 0xDB.
    struct Option {
        int copyBack, cache, twoPlane;
        uint8_t expected;
    } options[] = {{0, 1, 1, 0xDB}, {0, 0, 0, 0x0C}, {1, 1, 0, 0x00}, {1, 0, 1, 0x04}, {0, 1, 0, 0x08}};
    for (const Option& o : options) {
        ProductionSettings s;
        s.CopyBack = o.copyBack;
        s.CacheProgram = o.cache;
        s.TwoPlaneMode = o.twoPlane;
        EXPECT_EQ(SpecialOptionByte(s), o.expected) << o.copyBack << o.cache << o.twoPlane;
    }

    // The codes do not rise with the index: 1 gives 4, and 2 to 4 give 1 to 3. Passing the index
    // on as the code would be wrong for all but 0.
    const uint8_t timing[] = {0, 4, 1, 2, 3};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TimingCodeFor(i), timing[i]);

    // TwoDisks needs Partition-2=1 without a CD-ROM in Partition-1. With Partition-1=1 the same
    // Partition-2=1 sets neither SecureEnabled nor TwoDisks, and SecureEnabled needs the value 2.
    struct Parts {
        const char* lines;
        int cdrom, secure, twoDisks;
    } parts[] = {{"Partition-1=1\r\nPartition-2=2\r\n", 1, 1, 0},
                 {"Partition-1=0\r\nPartition-2=1\r\n", 0, 0, 1},
                 {"Partition-1=1\r\nPartition-2=1\r\n", 1, 0, 0}};
    for (const Parts& p : parts) {
        StationValues v = LoadText(p.lines);
        EXPECT_EQ(v.settings.CdromEnabled, p.cdrom) << p.lines;
        EXPECT_EQ(v.settings.SecureEnabled, p.secure) << p.lines;
        EXPECT_EQ(v.settings.TwoDisks, p.twoDisks) << p.lines;
    }

    // Index and count part at the end: index 3 stands for 4 chip enables.
    const int ce[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LoadText("FlashCEIndex=" + std::to_string(i) + "\r\n").station.ExpectedCECount, ce[i]);

    // OptimizeIndex 0 sets both option words and 1 clears both. ID17 runs opposite to its setting,
    // so DisplayBinCode=1 gives 0.
    StationValues speed = LoadText("OptimizeIndex=0\r\nDisplayBinCode=1\r\n");
    EXPECT_EQ(speed.station.Options.U32(FeatureOptions::kId13), 1u);
    EXPECT_EQ(speed.station.Options.U32(FeatureOptions::kId14), 0xFFu);
    EXPECT_EQ(speed.station.Options.U32(FeatureOptions::kId17), 0u);
    StationValues size = LoadText("OptimizeIndex=1\r\n");
    EXPECT_EQ(size.station.Options.U32(FeatureOptions::kId13), 0u);
    EXPECT_EQ(size.station.Options.U32(FeatureOptions::kId14), 0u);

    // EraseAllFirst: loading sets it for type 1 and keeps the station's value otherwise.
    StationValues erase;
    // Set before loading, with a flash type other than 1, to show that the load leaves an existing
    // 1 alone.
    erase.settings.EraseAllFirst = 1;
    test::RecordingPrompt prompt;
    LoadProductionSettings(IniDocument::Parse("[CurrentSetting]\r\nFlashTypeIndex=3\r\n"), erase, prompt);
    EXPECT_EQ(erase.settings.EraseAllFirst, 1);
    // The type is still 3, yet with true as the second argument the 1 is cleared. That argument
    // decides whether the station's value survives.
    ApplyDerivedValues(erase, true);
    EXPECT_EQ(erase.settings.EraseAllFirst, 0);
}

TEST(SettingsFile, ConfigPasswordOnlyCountsWhenTheLockIsOn)
{
    // Nothing is built in: without a password of its own the lock has the station's.
    auto load = [](const std::string& section, std::string_view stationPassword) {
        // The station's password must be in the record before the load, because the load falls
        // back on it.
        StationValues v;
        v.station.DefaultConfigPassword = stationPassword;
        test::RecordingPrompt prompt;
        LoadProductionSettings(IniDocument::Parse("[CurrentSetting]\r\n" + section), v, prompt);
        return v;
    };
    EXPECT_EQ(load("EnableConfigPassword=0\r\nConfigPassword=hunter2\r\n", "3917402").settings.ConfigPassword,
              "3917402");
    EXPECT_EQ(load("EnableConfigPassword=1\r\nConfigPassword=hunter2\r\n", "3917402").settings.ConfigPassword,
              "hunter2");
    // An absent key and an empty one differ. With the lock on, no ConfigPassword line gives the
    // station's password, while "ConfigPassword=" gives an empty one.
    EXPECT_EQ(load("EnableConfigPassword=1\r\n", "3917402").settings.ConfigPassword, "3917402");
    EXPECT_EQ(load("EnableConfigPassword=1\r\n", "").settings.ConfigPassword, "");
    EXPECT_EQ(load("EnableConfigPassword=1\r\nConfigPassword=\r\n", "3917402").settings.ConfigPassword, "");
    // With the lock off, the password in the file is replaced in the record, so the next save
    // writes the station's password over "hunter2".
    StationValues v = load("EnableConfigPassword=0\r\nConfigPassword=hunter2\r\n", "3917402");
    IniDocument saved;
    WriteSettingsSection(v.settings, v.flash, saved);
    EXPECT_EQ(saved.Find("CurrentSetting", "ConfigPassword"), "3917402");
}

// GoogleTest builds a new fixture for each test, so the tests don't see each other's files. SetUp
// only assigns paths: MP.INI and FlashList.ini don't exist until a test writes them.
class SettingsFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths.WorkDir = dir.path();
        paths.StationFile = dir / "MP.INI";
        paths.FlashListPath = dir / "FlashList.ini";
    }
    test::TempDir dir;
    StationPaths paths;
    OperatorTexts texts;
};

TEST_F(SettingsFileOnDisk, SavingToANewFileWritesTheKeysInOrder)
{
    StationValues v = LoadText("");
    // The default serial number isn't fixed, so a known one is needed for the comparison after
    // reloading.
    v.settings.CurrentSN = 42;
    v.settings.AutoDiskSize[5] = 99;  // bin 6 is never written
    test::RecordingPrompt prompt;
    auto target = dir / "SORTING.INI";
    ASSERT_EQ(SaveProductionSettings(target, paths, v, texts, prompt), SaveResult::Saved);
    EXPECT_TRUE(prompt.questions.empty());

    IniDocument doc = *IniDocument::Load(target);
    // The comparison covers order as well as presence, so a new, moved or dropped key in the save
    // needs the same change here. The list has 58 keys, a count that the test of an edited file
    // relies on too.
    std::vector<std::string> expected = {
        "FlashIndex", "FlashCEIndex", "FlashTypeIndex", "SortingMethodIndex", "SortingPatternNumber",
        "SortingPageMode", "SortingECCIndex", "FlashTimingIndex", "CopyBack", "CacheProgram", "2PlaneMode", "ForceCE",
        "OptimizeIndex", "FlashRegisterCheck", "UseOldTable", "LED", "ReadWriteTest", "ReadWriteTest_AutoRepair",
        "ReadWriteTest_AutoRepair_RetryCount", "ReadWriteTest_AutoRepair_ReCheck", "ExtraReserveBlocks", "VID",
        "PID", "VendorName", "ProductName", "EnableSN", "SNFormat", "SNLength", "FixedSN", "SNPrefix", "CurrentSN",
        "DiskSizeMode", "DOSVolume", "DOSVolume2", "CDROM_ISO", "CDROM_ForceSize", "EnablePostCopy", "PostCopyPath",
        "EnablePostCopy2", "PostCopyPath2", "SecurePassword", "Partition-1", "Partition-2", "Partition-1-Size",
        "Partition-2-Size", "Partition-1_ReadOnly", "Partition-2_ReadOnly", "CleanDataOnRemoveDevice",
        "EnableConfigPassword", "ConfigPassword", "DisplayBinCode", "Flash", "FlashID", "AutoDiskSize-1",
        "AutoDiskSize-2", "AutoDiskSize-3", "AutoDiskSize-4", "AutoDiskSize-5"};
    EXPECT_EQ(doc.Keys("CurrentSetting"), expected);
    // Every key written, and those only read, can be given as an override.
    for (const char* onlyRead : {"AutoDiskSize-6", "AutoDiskSize-20", "DoubleCheckISP", "AutoHPMode"})
        expected.push_back(onlyRead);
    for (const std::string& key : expected)
        EXPECT_TRUE(IsSettingsKey(key)) << key;
    EXPECT_FALSE(IsSettingsKey("AutoDiskSize-21"));
    EXPECT_EQ(doc.Find("CurrentSetting", "VID"), "3190");
    EXPECT_EQ(doc.Find("CurrentSetting", "Flash"), "*** Auto Select Flash ***");
    // A save changes the caller's record too: TEST_DEVICE_NUMBER is 16 afterwards, though the test
    // never set it.
    EXPECT_EQ(v.settings.TEST_DEVICE_NUMBER, 16);

    // Read into a fresh record, so the 99 set above can't be left over from memory. The 0 for bin
    // 6 therefore shows that the file has no such key.
    StationValues again;
    LoadProductionSettings(target, again, prompt);
    EXPECT_EQ(again.settings.AutoDiskSize[5], 0);
    EXPECT_EQ(again.settings.DoubleCheckISP, 0);
    EXPECT_EQ(again.settings.AutoHPMode, 2);
    EXPECT_EQ(again.settings.CurrentSN, 42);
}

// A settings file as an editor saves it: a byte-order mark, quoted and hexadecimal values,
// and a stray second copy of the section that the profile functions never look at.
TEST_F(SettingsFileOnDisk, AnEditedFileLoadsAndSavesIntoItsOneSection)
{
    const auto file = dir.Write("SORTING.INI", "\xEF\xBB\xBF[CurrentSetting]\r\n"
                                               "FlashTypeIndex=\"4\"\r\n"
                                               "VID=0x0930\r\n"
                                               "VendorName='ACME'\r\n"
                                               "SecurePassword=\"\"\r\n"
                                               "[CurrentSetting]\r\n"
                                               "SortingMethodIndex=9\r\n");
    StationValues v;
    test::RecordingPrompt prompt;
    LoadProductionSettings(file, v, prompt);
    // Double and single quotes around a value are removed, and 0x0930 is read as hexadecimal,
    // which is 2352.
    EXPECT_EQ(v.settings.FlashTypeIndex, 4);
    EXPECT_EQ(v.settings.VID, 0x0930);
    EXPECT_EQ(v.settings.VendorName, "ACME");
    EXPECT_EQ(v.settings.SecurePassword, "");
    EXPECT_EQ(v.settings.SortingMethodIndex, 1);  // the default: the second copy is not read

    // This file exists and is not the station file, so the save asks before writing. Any answer
    // but yes would end in Declined.
    test::RecordingPrompt yes(true);
    ASSERT_EQ(SaveProductionSettings(file, paths, v, texts, yes), SaveResult::Saved);
    const std::string saved = test::TempDir::Read(file);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The byte-order mark survives, and keys already in the file keep their places: VID follows
    // FlashTypeIndex directly, although a new file has many keys between them.
    EXPECT_EQ(saved.rfind("\xEF\xBB\xBF[CurrentSetting]\r\nFlashTypeIndex=4\r\nVID=2352\r\n", 0), 0u) << saved;
    // The section began with four keys, so the save added the other 54.
    EXPECT_EQ(IniDocument::Load(file)->Keys("CurrentSetting").size(), 58u);
    // The second copy is left as it was.
    EXPECT_NE(saved.find("\r\n[CurrentSetting]\r\nSortingMethodIndex=9\r\n"), std::string::npos) << saved;
}

TEST_F(SettingsFileOnDisk, SavingOntoAFifoFailsWithAReasonAndLeavesIt)
{
    StationValues v = LoadText("");
    const auto fifo = dir / "SORTING.INI";
    // Opening a FIFO normally waits for a process at the other end, so a save that simply opened
    // this path could hang the test. It has to look at the kind of file first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::RecordingPrompt yes(true);
    std::string error;
    EXPECT_EQ(SaveProductionSettings(fifo, paths, v, texts, yes, &error), SaveResult::Failed);
    EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(SettingsFileOnDisk, OverwriteQuestionOnlyForAnotherExistingFile)
{
    StationValues v = LoadText("FlashTypeIndex=3\r\n");
    auto other = dir.Write("OTHER.INI", "[Keep]\r\nx=1\r\n");

    test::RecordingPrompt no(false);
    // Type 1 is chosen because deriving values for it sets EraseAllFirst. The 0 checked after the
    // refusal thus shows that nothing was derived before the question was answered.
    v.settings.FlashTypeIndex = 1;
    EXPECT_EQ(SaveProductionSettings(other, paths, v, texts, no), SaveResult::Declined);
    EXPECT_EQ(no.questions, std::vector<std::string>{"File exist, do you want to OVER-WRITE it ?"});
    EXPECT_EQ(test::TempDir::Read(other), "[Keep]\r\nx=1\r\n");
    EXPECT_EQ(v.settings.EraseAllFirst, 0);  // the record is untouched too
    EXPECT_EQ(v.settings.TEST_DEVICE_NUMBER, 0);

    test::RecordingPrompt yes(true);
    EXPECT_EQ(SaveProductionSettings(other, paths, v, texts, yes), SaveResult::Saved);
    EXPECT_EQ(yes.questions.size(), 1u);
    // A yes to overwriting replaces the settings section and not the whole file, so [Keep] is
    // still there.
    EXPECT_EQ(GetProfileInt(other, "Keep", "x", 0), 1);
    EXPECT_EQ(GetProfileInt(other, "CurrentSetting", "FlashTypeIndex", 0), 1);

    dir.Write("MP.INI", "[CurrentSetting]\r\n");
    // This prompt answers no, so a question would end in Declined. Saved shows that the station
    // file is written without asking, even though it exists.
    test::RecordingPrompt station(false);
    EXPECT_EQ(SaveProductionSettings(paths.StationFile, paths, v, texts, station), SaveResult::Saved);
    EXPECT_TRUE(station.questions.empty());
}

TEST_F(SettingsFileOnDisk, LoadSaveLoadOfAFullStationFileChangesNothing)
{
    // Text before and after the section, with comments, uneven spacing and a blank line, that a
    // save must keep byte for byte.
    const std::string station = "; Velmira station file\r\n"
                                "[OEM]\r\n"
                                "COMPUTER_NAME = AB   ; site code\r\n"
                                "\r\n"
                                "[CurrentSetting]\r\n";
    const std::string tail = "\r\n[USB_PORT]\r\nPort-0=3-1.2\r\nPort-1=3-1.4\r\n";
    // A complete section as a save writes it, plus the keys a save never writes.
    StationValues first = LoadText("FlashIndex=2\r\nFlashTypeIndex=3\r\nSortingMethodIndex=9\r\nLED=1\r\n"
                                   "VendorName=ACME\r\nProductName=Disk\r\nCurrentSN=1234\r\nPartition-1=1\r\n"
                                   "CDROM_ISO=cd.iso\r\nCDROM_ForceSize=8192\r\nAutoDiskSize-3=1000\r\n");
    IniDocument full;
    WriteSettingsSection(first.settings, first.flash, full);
    // The header is cut off because the station text already ends with it. The keys added next are
    // ones a save never writes, so they show whether a save leaves them in place.
    std::string section = full.Text().substr(std::string("[CurrentSetting]\r\n").size());
    section += "DoubleCheckISP=1\r\nAutoHPMode=3\r\nAutoDiskSize-7=500\r\n";
    dir.Write("MP.INI", station + section + tail);
    dir.Write("FlashList.ini", "Chip A,1,5,98DA000000\r\nChip B,2,5,ECF1000000\r\n");

    test::RecordingPrompt prompt;
    StationValues v;
    LoadProductionSettings(paths.StationFile, v, prompt);
    const std::string before = test::TempDir::Read(paths.StationFile);
    // FlashIndex is 2, so this picks Chip B from the catalogue just written. A load takes the name
    // and ID from the settings file and doesn't derive them, so the test does it before saving.
    v.flash = DeriveFlashSelection(v.settings.FlashIndex, paths.FlashListPath, texts.AutoSelectFlash());
    ASSERT_EQ(SaveProductionSettings(paths.StationFile, paths, v, texts, prompt), SaveResult::Saved);
    const std::string after = test::TempDir::Read(paths.StationFile);

    // Only Flash and FlashID change (they now come from the catalogue).
    IniDocument b = IniDocument::Parse(before);
    IniDocument a = IniDocument::Parse(after);
    // Makes the two expected changes on the old text, so that comparing whole documents finds a
    // change anywhere else.
    b.Set("CurrentSetting", "Flash", "Chip B");
    b.Set("CurrentSetting", "FlashID", "5,ECF1000000");
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(after.substr(0, station.size()), station);
    EXPECT_EQ(after.substr(after.size() - tail.size()), tail);

    // Once the catalogue values are in the file, a further load and save must reproduce it
    // exactly. Nothing is derived from the catalogue this time.
    StationValues reloaded;
    LoadProductionSettings(paths.StationFile, reloaded, prompt);
    ASSERT_EQ(SaveProductionSettings(paths.StationFile, paths, reloaded, texts, prompt), SaveResult::Saved);
    EXPECT_EQ(test::TempDir::Read(paths.StationFile), after);
    EXPECT_EQ(reloaded.settings.DoubleCheckISP, 1);
    EXPECT_EQ(reloaded.settings.AutoHPMode, 3);
    EXPECT_EQ(reloaded.settings.AutoDiskSize[6], 500);
    EXPECT_EQ(reloaded.settings.CDROM_ForceSize, 8192);
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(SettingsFileOnDisk, FlashDerivationFromTheCatalogue)
{
    // The comment and the blank line don't count: index 1 is still the TOSHIBA entry. The name
    // ends at the first comma and is cut to 49 characters, and FlashID is what follows the second
    // comma, further commas included.
    auto catalogue = dir.Write("FlashList.ini", "; chips of the station\r\n"
                                                "TOSHIBA TC58NVG1,1,5,98DA941576\r\n"
                                                "\r\n"
                                                "A very long flash name that goes well past forty-nine characters,2,5,"
                                                "ECD3519558,2,128,MP123\r\n"
                                                "no comma here");
    struct Case {
        int index;
        const char* flash;
        const char* id;
    } cases[] = {
        {0, "*** Auto Select Flash ***", ""},
        {1, "TOSHIBA TC58NVG1", "5,98DA941576"},
        {2, "A very long flash name that goes well past forty-", "5,ECD3519558,2,128,MP123"},
        {3, "*** Auto Select Flash ***", ""},  // ran out; the last line read has no comma
    };
    for (const Case& c : cases) {
        FlashSelection sel = DeriveFlashSelection(c.index, catalogue, "*** Auto Select Flash ***");
        EXPECT_EQ(sel.Flash, c.flash) << c.index;
        EXPECT_EQ(sel.FlashID, c.id) << c.index;
    }
    auto noEnd = dir.Write("Short.ini", "Chip,1,5,98DA941576");
    EXPECT_EQ(DeriveFlashSelection(4, noEnd, "auto").Flash, "Chip");  // fewer lines: last comma line used
    EXPECT_EQ(DeriveFlashSelection(1, dir / "missing.ini", "auto").Flash, "auto");
}

TEST(SettingsFile, ExportNamingRule)
{
    // The file name is put in capitals and the directory is left as it is. INI is added when the
    // name has no ".ini" in it, so a.txt becomes A.TXT.INI, but a.ini.bak already contains one and
    // gets no second ending.
    EXPECT_EQ(ExportFileName("/tmp/x/sorting"), "/tmp/x/SORTING.INI");
    EXPECT_EQ(ExportFileName("/tmp/x/sorting.ini"), "/tmp/x/SORTING.INI");
    EXPECT_EQ(ExportFileName("a.ini.bak"), "A.INI.BAK");
    EXPECT_EQ(ExportFileName("lower/Dir/a.txt"), "lower/Dir/A.TXT.INI");
}

TEST(SettingsFile, OverridesReadLikeTheFile)
{
    IniDocument doc = IniDocument::Parse("[OEM]\r\nCOMPUTER_NAME=AB\r\n[CurrentSetting]\r\nFlashTypeIndex=3\r\n");
    std::string error;
    bool settingsTouched = false;
    // A plain key goes to [CurrentSetting], and a section before a slash picks another one. Case
    // doesn't matter, as "vendorname" shows. The changes are made in the parsed document, so the
    // load afterwards derives values from them: Partition-1=1 ends up as CdromEnabled.
    ASSERT_TRUE(ApplySettingOverrides(doc, {"FlashTypeIndex=7", "vendorname=Override", "OEM/COMPUTER_NAME=XY",
                                            "Partition-1=1"},
                                      &error, &settingsTouched))
        << error;
    EXPECT_TRUE(settingsTouched);
    test::RecordingPrompt prompt;
    StationValues v;
    LoadProductionSettings(doc, v, prompt);
    EXPECT_EQ(v.settings.FlashTypeIndex, 7);
    EXPECT_EQ(v.settings.VendorName, "Override");
    EXPECT_EQ(v.settings.CdromEnabled, 1);
    EXPECT_EQ(doc.Find("OEM", "COMPUTER_NAME"), "XY");

    // Reset so that the true from the first call can't be taken for the result of this one, which
    // changes [OEM] alone.
    settingsTouched = false;
    ASSERT_TRUE(ApplySettingOverrides(doc, {"OEM/FAT32=1"}, &error, &settingsTouched));
    EXPECT_FALSE(settingsTouched);

    // In turn: an unknown key, no equals sign, an empty key, an empty section, brackets in the
    // section name, and a value out of range. The last is stricter than loading a file, where
    // FlashTypeIndex=9 quietly becomes 0.
    for (const char* bad : {"NoSuchKey=1", "FlashTypeIndex", "=3", "/X=1", "[A]/X=1", "FlashTypeIndex=9"}) {
        IniDocument d;
        EXPECT_FALSE(ApplySettingOverrides(d, {bad}, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(SettingsFile, JunkFileLoadsWhatIsReadable)
{
    std::string junk;
    // The step 97 is odd, so 256 steps in a row give each byte value once. The junk therefore
    // contains zeros, line ends and brackets, and it is the same on every run.
    for (int i = 0; i < 3000; ++i)
        junk += static_cast<char>((i * 97 + 13) % 256);
    test::RecordingPrompt prompt;
    StationValues v;
    // The lines here end in a lone carriage return. The first one closes the junk's last line, so
    // the header starts on a line of its own. The second section offers FlashTypeIndex=1, which
    // must lose to the 3 in the first, and the 10000 characters of VendorName must be cut to 8.
    LoadProductionSettings(IniDocument::Parse(junk + "\r[CurrentSetting]\rFlashTypeIndex=3\rVendorName=" +
                                              std::string(10000, 'V') + "\r[CurrentSetting]\rFlashTypeIndex=1\r" +
                                              junk),
                           v, prompt);
    EXPECT_EQ(v.settings.FlashTypeIndex, 3);
    EXPECT_EQ(v.settings.VendorName, "VVVVVVVV");
}

} // namespace
} // namespace velmira
