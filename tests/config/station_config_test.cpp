/*
 * Checks how the text of a station file becomes typed values, and how the files beside it are
 * found and stored. Most tests pass a few lines through ReadText, which parses the same string
 * twice, as an IniDocument and as an InfFile, and then compare single fields of the StationValues
 * it returns. The tests of one parsing rule call its function directly with a table of cases. The
 * later tests use real files in a temporary folder, for the CD image, a missing station file, the
 * path lookup and the bytes of the statistics file.
 */
#include "config/station_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>

#include "config/flash_statistics.h"
#include "config/station_paths.h"
#include "platform/inf_reader.h"
#include "platform/ini_profile.h"
#include "recording_prompt.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

StationValues ReadText(const std::string& text, const StationPaths& paths = {})
{
    StationValues v;
    // The presets go in before the sections are read, so that a value from the text replaces its
    // preset. In the other order the preset would overwrite what the text said.
    PresetFeatureOptions(v.station.Options);
    ReadStationSections(IniDocument::Parse(text), InfFile::Parse(text), paths, v);
    return v;
}

TEST(StationConfig, StationStringRule)
{
    struct Case {
        const char* value;  // nullptr: key missing
        std::size_t length;
        bool pad;
        const char* expected;
    } cases[] = {
        {"abc ; a comment", 20, false, "abc"},
        // The profile read removes enclosing quotes first, so the trailing blanks of a
        // wholly quoted value are then trimmed; with a comment after it the quotes stay
        // for the station's own rule, which keeps what is between them.
        {"\"  two  blanks  \"", 20, false, "  two  blanks"},
        {"\"  two  blanks  \" ; note", 20, false, "  two  blanks  "},
        {"\"\"", 20, false, ""},
        {"''", 20, false, ""},
        {"'secret'", 20, false, "secret"},
        {"'a b' ; note", 20, false, "'a b'"},
        {"\"", 20, false, ""},
        {"\"\"x\" tail", 20, false, "\"x"},  // a quote right after the first does not close it
        {"\"open", 20, false, "open"},
        {"1.0", 10, true, "1.0       "},
        {nullptr, 10, true, "          "},
        {nullptr, 20, false, ""},
        {"abcdefghijkl", 5, false, "abcde"},
        {"ab", 4, true, "ab  "},
    };
    for (const Case& c : cases) {
        std::string text = "[S]\r\n";
        // A null value leaves section S in place without the key, which is another case than a key
        // with an empty value. With padding, a missing key still fills the width: length 10 gives
        // ten blanks.
        if (c.value)
            text += std::string("K = ") + c.value + "\r\n";
        // The length is a limit and, with padding, also a width: "abcdefghijkl" at length 5
        // becomes "abcde", and "ab" at length 4 gains two blanks.
        EXPECT_EQ(ReadStationString(IniDocument::Parse(text), "S", "K", c.length, c.pad), c.expected)
            << (c.value ? c.value : "(missing)");
    }
}

// A station file saved by an editor with a byte-order mark before its first section
// reads like the same file without it, through both readers.
TEST(StationConfig, AByteOrderMarkHidesNoSection)
{
    // The section header is the first thing in the text, so a mark left in front of it would spoil
    // the header and lose the keys below it.
    const std::string text = "[OEM]\r\nCOMPUTER_NAME = AB\r\nVID = 0x0930\r\nCHS_Mode = 0x2\r\n"
                             "Version = \"\"\r\n";
    for (const std::string& file : {text, "\xEF\xBB\xBF" + text}) {
        StationValues v = ReadText(file);
        EXPECT_EQ(v.settings.COMPUTER_NAME, "AB  ");
        EXPECT_EQ(v.settings.VID, 0x0930);
        EXPECT_EQ(v.settings.CHS_Mode, 2);
        EXPECT_EQ(v.settings.Version, "          ");
    }
}

TEST(StationConfig, OemIdentityFields)
{
    struct Case {
        const char* lines;
        const char* computer;
        const char* vendor;
    } cases[] = {
        {"COMPUTER_NAME = AB\r\nVENDOR_NAME = ACME\r\n", "AB  ", "ACME    "},
        {"", "0000", ""},
        {"COMPUTER_NAME = ABCDEF\r\nVENDOR_NAME = ABCDEFGHIJ\r\n", "ABCD", "ABCDEFGH"},
        {"COMPUTER_NAME = \"A B\" ; quoted\r\n", "A B ", ""},
    };
    for (const Case& c : cases) {
        // The two names treat a missing key differently. The computer name has a width of 4, and
        // becomes "0000" when its key is missing; the vendor name has a width of 8, and stays
        // empty without its key. Longer values are cut and shorter ones padded with blanks, so
        // "AB" becomes "AB" and two blanks.
        StationValues v = ReadText(std::string("[OEM]\r\n") + c.lines);
        EXPECT_EQ(v.settings.COMPUTER_NAME, c.computer) << c.lines;
        EXPECT_EQ(v.settings.PRODUCTION_PLACE, "0000");
        EXPECT_EQ(v.settings.VendorName, c.vendor) << c.lines;
    }
    StationValues v = ReadText("[OEM]\r\nVersion=1.0\r\nLocation=" + std::string(30, 'L') +
                               "\r\nFW_VERSION=0x1A5\r\nFAT32=2\r\nCONFIGURE_ONLY=1\r\nTEST=3\r\n"
                               "Nickname=Hildebrand\r\nVID=0x1234\r\nPID=bad\r\n");
    EXPECT_EQ(v.settings.Version, "1.0       ");
    EXPECT_EQ(v.settings.Location.size(), 19u);
    // The version is kept as one byte: 0x1A5 loses its upper part and leaves 0xA5.
    EXPECT_EQ(v.settings.FW_VERSION, 0xA5);
    // The switches do not share one rule for numbers above 1: FAT32=2 gives 0, while TEST=3 gives
    // 1 below.
    EXPECT_EQ(v.settings.FAT32, 0);
    EXPECT_EQ(v.settings.CONFIGURE_ONLY, 1);
    EXPECT_EQ(v.station.Options.U32(FeatureOptions::kTest), 1u);
    EXPECT_EQ(v.settings.OperatorFlags, 0x1000);  // the eighth nickname compares five characters
    EXPECT_EQ(v.settings.VID, 0x1234);
    EXPECT_EQ(v.settings.PID, 0);  // not a number: left as it was
    EXPECT_EQ(v.settings.RecordSize, 1972);
    EXPECT_EQ(v.settings.EnableSN, 1);
}

TEST(StationConfig, NicknameFlags)
{
    // A name matches when it begins with a nickname, so a longer name still gets the flag. The
    // results are single bits, which lets them be told apart in one number.
    EXPECT_EQ(OperatorFlagFor("Anna"), 0x20);
    EXPECT_EQ(OperatorFlagFor("Annabel"), 0x20);  // compared over the nickname's length
    EXPECT_EQ(OperatorFlagFor("Goran"), 0x800);
    EXPECT_EQ(OperatorFlagFor("Hilde"), 0x1000);
    EXPECT_EQ(OperatorFlagFor("anna"), 0);
    // An empty name must match no nickname. A comparison over the shorter of the two lengths would
    // compare nothing here and match the first one.
    EXPECT_EQ(OperatorFlagFor(""), 0);
}

TEST(StationConfig, ExpectedFlashRule)
{
    struct Case {
        const char* value;
        uint8_t maker;
        int mb, count;
    } cases[] = {
        {"TOSHIBA 2G*4", 0x98, 256, 4},      {"INTEL", 0x89, 0, 0},
        {"MICRON 512M*2", 0x2C, 64, 2},      {"SAMSUNG K9G8G 8G*2", 0xEC, 1024, 2},
        {"samsung 4g*1", 0xEC, 512, 1},      {"Hynix", 0xAD, 0, 0},
        {"2G*4", 0, 0, 0},                   {"ST 128M*1", 0x20, 16, 1},
        {"", 0, 0, 0},                       {"SANDISK 8G*", 0x01, 1024, 0},
        {"MICRON x512M*2", 0x2C, 0, 0},      {"TOSHIBA 2G*x", 0x98, 256, 0},
        // Numbers too large for 32 bits stay at the largest value: no size that fits a chip.
        {"SAMSUNG 99999999999G*2", 0xEC, INT_MAX, 2},
        {"SAMSUNG 16777216G*1", 0xEC, INT_MAX, 1},
        {"HYNIX 4G*99999999999", 0xAD, 512, INT_MAX},
    };
    for (const Case& c : cases) {
        StationConfig st;
        // No case expects a count of 9, so this start value shows up if the parser leaves the
        // field untouched where it should write 0.
        st.ExpectedCECount = 9;
        ParseExpectedFlash(c.value, st);
        // The maker is needed for the rest to count: "2G*4" without one gives 0 for all three
        // fields. The maker's name is matched in either case, as "samsung" shows.
        EXPECT_EQ(st.ExpectedFlashMaker, c.maker) << c.value;
        // The size is written in bits and kept in megabytes, so it is divided by 8: 2G is 2048 / 8
        // = 256 and 512M is 64. 16777216G would be 2147483648, one more than INT_MAX, and so stays
        // at INT_MAX.
        EXPECT_EQ(st.ExpectedChipMB, c.mb) << c.value;
        // Size and count fail separately after a readable size: "2G*x" keeps 256 with a count of
        // 0. An unreadable size loses both, as "x512M*2" shows.
        EXPECT_EQ(st.ExpectedCECount, c.count) << c.value;
    }
}

TEST(StationConfig, FlashOptionRule)
{
    struct Case {
        const char* line;
        uint8_t code;
        const char* vendor;
        uint16_t vid;
    } cases[] = {
        {"FLASH_OP = TSB90nm\r\n", 5, "TOSHIBA", 0x0930},
        {"FLASH_OP = MLC43TSBID\r\n", 4, "TOSHIBA", 0x0930},
        {"FLASH_OP = MLC42TSBX\r\n", 3, "", 0},
        {"FLASH_OP = ALL123\r\n", 2, "", 0},
        {"FLASH_OP = xyz\r\n", 0, "", 0},
        {"", 2, "", 0},
    };
    for (const Case& c : cases) {
        StationValues v = ReadText(std::string("[FEATURE_SETTING]\r\n") + c.line);
        // A missing line and a wrong value stay apart: no FLASH_OP line gives code 2, an unknown
        // word gives 0. Text after the recognised part does not matter, so "ALL123" also gives 2.
        EXPECT_EQ(v.settings.FlashOptionCode, c.code) << c.line;
        // Vendor and VID are filled in only for codes 4 and 5 of these cases; the other codes
        // leave the vendor empty and the VID at 0.
        EXPECT_EQ(v.settings.VendorName, c.vendor) << c.line;
        EXPECT_EQ(v.settings.VID, c.vid) << c.line;
    }
    EXPECT_EQ(ReadText("[FEATURE_SETTING]\r\nFLASH_OP=TSB90nm\r\n").settings.ProductName, "TransMemory");
}

TEST(StationConfig, OptionBlockKeys)
{
    struct Case {
        const char* line;
        // Position of the checked byte within the option block. Several keys share one position,
        // such as ID25, ID29 and ID33 at 88, so an expected byte can hold bits that the line did
        // not set: ID25 = 3 gives 0x07 and ID25 = 0 gives 0x04, with bit 2 set both times.
        std::size_t at;
        uint8_t value;
    } cases[] = {
        {"ID0 = 3", 8, 2},     {"ID0 = 1", 8, 4},        {"ID0 = 9", 8, 0},      {"ID0 = x", 8, 0},
        {"ID0 = 2abc", 8, 1},  {"ID0 = 4294967297", 8, 0},
        {"ID25 = 3", 88, 0x07}, {"ID25 = 0", 88, 0x04},   {"ID29 = 0", 88, 0x01}, {"ID33 = 5", 88, 0x25},
        {"ID27 = 2", 90, 0x06}, {"ID28 = 0", 90, 0x00},   {"ID36 = 1", 93, 0x02}, {"ID15 = 0x81", 60, 0x81},
        {"ID15 = 129", 60, 0x81}, {"ID15 = 300", 60, 0x2C}, {"ID2 = 300", 28, 0x2C}, {"ID22 = 7", 85, 7},
    };
    for (const Case& c : cases) {
        StationValues v = ReadText(std::string("[FEATURE_SETTING]\r\n") + c.line + "\r\n");
        // ID0 is translated, not copied: 1, 2 and 3 become 4, 1 and 2, and the other inputs become
        // 0. 4294967297 is 2^32 + 1; cut to 32 bits it would be 1 and store 4, so the expected 0
        // rules that out. For ID2 and ID15 the byte shows only the low part: 300 is 0x12C and
        // reads as 0x2C.
        EXPECT_EQ(v.station.Options.U8(c.at), c.value) << c.line;
    }
    // ID15 = 300 keeps the whole value; ID15 = 386 (low 7 bits 2) keeps bits 0-1 and 7 only.
    EXPECT_EQ(ReadText("[FEATURE_SETTING]\r\nID15=300\r\n").station.Options.U32(60), 300u);
    // 386 is 0x182. Keeping bits 0, 1 and 7 is a mask of 0x83, which drops bit 8 and leaves 0x82.
    // 300 has 0x2C in its low seven bits, so that mask does not apply to it.
    EXPECT_EQ(ReadText("[FEATURE_SETTING]\r\nID15=386\r\n").station.Options.U32(60), 0x82u);
    StationValues none = ReadText("[OEM]\r\n");
    // Without the line the byte is 0, which gives the 0x55 checked below its meaning: it can only
    // come from the line.
    EXPECT_EQ(none.station.Options.U8(FeatureOptions::kHighPower), 0);
    // The line's presence counts, with or without "=" (the shipped file shows it bare).
    for (const char* line : {"HIGH_POWER_ENABLE=0", "HIGH_POWER_ENABLE", "  high_power_enable   ; on"})
        EXPECT_EQ(ReadText(std::string("[OEM]\r\n") + line + "\r\n").station.Options.U8(FeatureOptions::kHighPower),
                  0x55)
            << line;
    // A missing ACTL reads as -1, so it can be told from a line that says 0.
    EXPECT_EQ(none.settings.ACTL, -1);
}

TEST(StationConfig, OperatorSecureAndTwoDiskSections)
{
    StationValues v = ReadText("[OPERATOR]\r\nSN = 123456\r\nSN_Format=3\r\n"
                               "[TWO_DISKS]\r\nEnable2Disks=1\r\nDisk1SizeMB=100\r\nDisk2SizeMB=200\r\n");
    // Of a longer serial number the last four digits are kept: 123456 becomes 3456.
    EXPECT_EQ(v.settings.CurrentSN, 3456);
    EXPECT_EQ(v.settings.SNFormat, 3);
    EXPECT_EQ(v.settings.TwoDisks, 1);
    EXPECT_EQ(v.settings.Partition1Size, 100);
    EXPECT_EQ(v.settings.Partition2Size, 200);
    // The text names none of these three fields, so 128, 9600 and 700 are what stands when their
    // lines are missing.
    EXPECT_EQ(v.settings.SecureAESKey, 128);
    EXPECT_EQ(v.settings.Uart_BaudRate, 9600);
    EXPECT_EQ(v.settings.DelayBeforeFlashFormat, 700);

    StationValues secure = ReadText("[SECURE]\r\nSecureEnable=1\r\nSecurePassword=pw\r\nUser3Password=u3\r\n"
                                    "User3PasswordHint=h3\r\nSecureCopyFolder=/data/secure\r\nDOS_Volume=SEC\r\n");
    EXPECT_EQ(secure.settings.SecureEnabled, 1);
    // The main password goes to row 0 of the table and User3Password to row 3, beside its hint.
    EXPECT_EQ(secure.settings.PasswordTable[0].Password, "pw");
    EXPECT_EQ(secure.settings.PasswordTable[3].Password, "u3");
    EXPECT_EQ(secure.settings.PasswordTable[3].Hint, "h3");
    EXPECT_EQ(secure.settings.PostCopyPath2, "/data/secure");
    EXPECT_EQ(secure.settings.DOSVolume2, "SEC");
    // No line asks for AES or a retry count here; turning the secure section on is enough to get 1
    // and 3.
    EXPECT_EQ(secure.settings.SecureAESEnable, 1);
    EXPECT_EQ(secure.settings.SetMaxRetryCount, 3);

    StationValues off = ReadText("[SECURE]\r\nSecureEnable=0\r\nSecurePassword=pw\r\nSecureAESEnable=1\r\n");
    EXPECT_EQ(off.settings.SecurePassword, "");
    // SecureEnable=0 outranks the other lines of its section: AES stays off although its own line
    // says 1, and the password is dropped.
    EXPECT_EQ(off.settings.SecureAESEnable, 0);
}

TEST(StationConfig, CdromImageSizeFromTheWorkingFolder)
{
    test::TempDir dir;
    dir.Write("cd.iso", std::string(4097, 'c'));
    StationPaths paths;
    paths.WorkDir = dir.path();
    // The image has a relative name, so it is found through WorkDir. The result fits rounding up
    // to whole CD sectors of 2048 bytes: 4097 bytes are one more than two sectors, three sectors
    // are 6144 bytes, and that is 12 blocks of 512.
    EXPECT_EQ(ReadText("[CDROM]\r\nCDROM_ISO = cd.iso ; image\r\n", paths).settings.CDROM_ForceSize, 12);
    EXPECT_EQ(ReadText("[CDROM]\r\nCDROM_ISO = missing.iso\r\n", paths).settings.CDROM_ForceSize, 0);
    // A pipe in the image's place is no image (and reading the station file must not wait on it).
    ASSERT_EQ(::mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    EXPECT_EQ(ReadText("[CDROM]\r\nCDROM_ISO = pipe.iso\r\n", paths).settings.CDROM_ForceSize, 0);
    // The dot names the working folder itself, which exists but is no regular file, so it counts
    // as no image.
    EXPECT_EQ(ReadText("[CDROM]\r\nCDROM_ISO = .\r\n", paths).settings.CDROM_ForceSize, 0);
}

TEST(StationConfig, MissingStationFileIsReportedAndChangesNothing)
{
    test::TempDir dir;
    StationPaths paths = BuildStationPaths(dir.path());
    StationValues v;
    // A mark to recognise later: it must survive the failed read, and must be gone after the
    // successful one.
    v.settings.FlashTypeIndex = 5;
    test::RecordingPrompt prompt;
    EXPECT_FALSE(ReadStationConfig(paths, v, prompt));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], "INI file [" + (dir / "MP.INI").string() + "] is missing");
    EXPECT_EQ(v.settings.FlashTypeIndex, 5);
    // The option block holds its preset for ID22 even though no file could be read.
    EXPECT_EQ(v.station.Options.U8(FeatureOptions::kId22), 211);

    dir.Write("MP.INI", "[OEM]\r\nCOMPUTER_NAME=XY\r\n");
    EXPECT_TRUE(ReadStationConfig(paths, v, prompt));
    EXPECT_EQ(v.settings.COMPUTER_NAME, "XY  ");
    EXPECT_EQ(v.settings.FlashTypeIndex, 0);  // zeroed before the read
}

TEST(StationPaths, FilesAreFoundWhateverTheCase)
{
    test::TempDir dir;
    const IniDocument station = IniDocument::Parse("[LANGUAGE]\r\nFILE = english.INI\r\n");
    dir.Write("mp.ini", station.Text());
    dir.Write("FLASHLIST.ini", "");
    dir.Write("English.ini", "");
    // The folder is passed with a trailing slash, and the files on disk are spelled differently
    // from the names asked for. The expected paths use the spelling on disk, since another one
    // would not open on a file system that distinguishes case.
    StationPaths p = BuildStationPaths(dir.path().string() + "/", &station);
    EXPECT_EQ(p.WorkDir, dir.path());
    EXPECT_EQ(p.StationFile, dir / "mp.ini");
    EXPECT_EQ(p.FlashListPath, dir / "FLASHLIST.ini");
    EXPECT_EQ(p.FlashStatsPath, dir / "FlashStatic.BIN");  // absent: the station's spelling
    EXPECT_EQ(p.LanguageFile, dir / "English.ini");
    // The root keeps its slash; dropping it as for other folders would leave an empty path.
    EXPECT_EQ(BuildStationPaths("/").WorkDir, "/");

    const IniDocument none = IniDocument::Parse("[LANGUAGE]\r\nFILE=\r\n");
    // An empty file name and no station document at all both give an empty path. Joining the empty
    // name to the folder would give the folder itself as the language file.
    EXPECT_TRUE(BuildStationPaths(dir.path(), &none).LanguageFile.empty());
    EXPECT_TRUE(BuildStationPaths(dir.path()).LanguageFile.empty());
}

TEST(FlashStatistics, FileRoundTripAndShortFiles)
{
    test::TempDir dir;
    SortingStatistics stats;
    // Loading a missing file reports failure and leaves the counters at zero.
    EXPECT_FALSE(LoadFlashStats(dir / "FlashStatic.BIN", stats));
    EXPECT_EQ(stats.ErrorSum[0], 0u);

    stats.ErrorSum[SortingStatistics::SumIndex(13, 4, 127)] = 0x0FFFFFFF;
    stats.ErrorSumWraps[1] = 7;
    stats.Unreadable[639] = 0x01020304;
    ASSERT_TRUE(SaveFlashStats(dir / "FlashStatic.BIN", stats));
    std::string bytes = test::TempDir::Read(dir / "FlashStatic.BIN");
    // The file is two tables of 51200 bytes followed by 640 numbers of 4 bytes: 51200 + 51200 +
    // 2560 = 104960.
    ASSERT_EQ(bytes.size(), 104960u);
    // Numbers are stored with the low byte first, so 0x01020304 ends the file as 04 03 02 01.
    // Entry 639 is the last one, at 102400 + 639 * 4 = 104956.
    EXPECT_EQ(bytes.substr(104956), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(static_cast<uint8_t>(bytes[51200 + 4]), 7);

    SortingStatistics back;
    ASSERT_TRUE(LoadFlashStats(dir / "FlashStatic.BIN", back));
    EXPECT_EQ(back.ErrorSum, stats.ErrorSum);
    EXPECT_EQ(back.ErrorSumWraps, stats.ErrorSumWraps);
    EXPECT_EQ(back.Unreadable, stats.Unreadable);

    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // Six bytes are one whole number and half of the next.
    dir.Write("Short.BIN", std::string("\x05\x00\x00\x00\x06\x00", 6));
    SortingStatistics shortStats;
    shortStats.ErrorSum[1] = 99;
    // A file that ends early still counts as loaded; only whole numbers are taken from it.
    ASSERT_TRUE(LoadFlashStats(dir / "Short.BIN", shortStats));
    EXPECT_EQ(shortStats.ErrorSum[0], 5u);
    EXPECT_EQ(shortStats.ErrorSum[1], 99u);  // the unread rest stays as it was
}

} // namespace
} // namespace velmira
