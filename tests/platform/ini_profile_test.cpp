/*
 * Checks the INI document and the file functions built on it. Reading follows the platform's
 * profile rules for quotes, numbers, defaults and capacity, while writing must leave the rest of
 * the text byte for byte as it was. Most tests parse a string, call Set and compare the complete
 * Text, so a stray change anywhere fails them. The last two work on real files, including paths
 * that must be refused.
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmira {
namespace {

TEST(IniProfile, ReadsIntegersAndStringsWithDefaultsAndCapacity)
{
    IniDocument doc = IniDocument::Parse("; station\r\n"
                                         "[CurrentSetting]\r\n"
                                         "  flashindex =  12  \r\n"
                                         "Negative=-7\r\n"
                                         "Junk=abc\r\n"
                                         "Trail=42xyz\r\n"
                                         "Empty=\r\n"
                                         "Name = \"  Quoted Name  \"\r\n"
                                         "Single='x'\r\n"
                                         "Half=\"open\r\n"
                                         "Long=0123456789\r\n"
                                         "[other]\r\n"
                                         "FlashIndex=99\r\n");
    // An empty or missing value gives the default 5, but text without leading digits gives 0: Junk
    // is 0, and Trail stops at the x with 42.
    struct Case {
        const char* key;
        int expected;
    } ints[] = {{"FLASHINDEX", 12}, {"Negative", -7}, {"Junk", 0}, {"Trail", 42}, {"Empty", 5}, {"Missing", 5}};
    for (const Case& c : ints)
        EXPECT_EQ(doc.GetInt("currentsetting", c.key, 5), c.expected) << c.key;

    EXPECT_EQ(doc.GetString("CurrentSetting", "Name", "d", 100), "  Quoted Name  ");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Single", "d", 100), "x");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Half", "d", 100), "\"open");
    // The capacity includes room for a terminating zero, as with a C buffer: 5 leaves four
    // characters, "0123".
    EXPECT_EQ(doc.GetString("CurrentSetting", "Long", "d", 5), "0123");
    // The default is cut in the same way: a capacity of 4 leaves "def".
    EXPECT_EQ(doc.GetString("CurrentSetting", "Missing", "default", 4), "def");
    // For strings, unlike integers, a key that is present but empty does not fall back to the
    // default.
    EXPECT_EQ(doc.GetString("CurrentSetting", "Empty", "default", 40), "");
    // Find returns the value as it stands in the file, with the quotes that GetString removes.
    EXPECT_EQ(*doc.Find("CurrentSetting", "Name"), "\"  Quoted Name  \"");
}

TEST(IniProfile, OnlyTheFirstSectionOfANameIsReadAndWritten)
{
    IniDocument doc = IniDocument::Parse("[A]\nx=1\nx=2\n[B]\ny=3\n[a]\nx=4\nz=5\n");
    EXPECT_EQ(doc.GetInt("A", "x", 0), 1);
    EXPECT_EQ(doc.GetInt("A", "z", 0), 0);  // a later [a] is never read
    // Keys lists a repeated key once per line and takes nothing from the later [a].
    EXPECT_EQ(doc.Keys("a"), (std::vector<std::string>{"x", "x"}));
    doc.Set("A", "z", "6");  // nor written: the key joins the first [A]
    doc.Set("a", "x", "7");
    // Only the first x changes to 7, and z goes to the end of the first [A], ahead of [B],
    // although the later [a] already has a z.
    EXPECT_EQ(doc.Text(), "[A]\nx=7\nx=2\nz=6\n[B]\ny=3\n[a]\nx=4\nz=5\n");
}

// Values as operators and editors write them, read the way the platform's profile
// functions read them.
TEST(IniProfile, ReadsValuesTheWayTheProfileFunctionsDo)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string file;
        int integer;         // GetInt with the default -99
        const char* string;  // GetString with the default "dflt"
    } cases[] = {
        {bom + "[S]\r\nK=4\r\n", 4, "4"},           // a byte-order mark before the first section
        {"[S]\nK=\"4\"\n", 4, "4"},                  // quoted integer
        {"[S]\nK='4'\n", 4, "4"},                      // single quotes are removed too
        {"[S]\nK=\"4\n", 0, "\"4"},                   // an unpaired quote stays
        {"[S]\nK=\"4'\n", 0, "\"4'"},                 // so do quotes of two kinds
        {"[S]\nK=\"\"\n", -99, ""},                   // "" is empty (the integer default)
        {"[S]\nK=\"\n", 0, "\""},                     // one quote alone is kept
        {"[S]\nK=0x0C76\n", 0x0C76, "0x0C76"},        // hexadecimal
        {"[S]\nK=0XfF\n", 255, "0XfF"},
        {"[S]\nK=-0x10\n", -16, "-0x10"},
        {"[S]\nK=0x1G\n", 1, "0x1G"},                 // digits end at the first other character
        {"[S]\nK=0x\n", 0, "0x"},
        {"[S]\nK=0o17\n", 15, "0o17"},                // octal and binary prefixes
        {"[S]\nK=0b101\n", 5, "0b101"},
        {"[S]\nK=017\n", 17, "017"},                  // a leading zero alone is decimal
        {"[S]\nK=0xFFFFFFFF\n", -1, "0xFFFFFFFF"},    // 32 bits, as the platform returns them
        {"[S]\nK= 12 ; note\n", 12, "12 ; note"},     // no comments after a value
    };
    for (const Case& c : cases) {
        IniDocument doc = IniDocument::Parse(c.file);
        // The default -99 separates an empty value, which returns it, from a value that does not
        // start with a number, which counts as 0.
        EXPECT_EQ(doc.GetInt("S", "K", -99), c.integer) << c.file;
        EXPECT_EQ(doc.GetString("S", "K", "dflt", 100), c.string) << c.file;
    }
}

TEST(IniProfile, AByteOrderMarkStaysInFrontAndTheSectionIsUpdatedInPlace)
{
    const std::string text = "\xEF\xBB\xBF[CurrentSetting]\r\nFlashIndex=3\r\n";
    IniDocument doc = IniDocument::Parse(text);
    EXPECT_EQ(doc.Text(), text);
    // If the mark hid the header, this Set would append a second [CurrentSetting] instead of
    // changing the line in place.
    doc.Set("CurrentSetting", "FlashIndex", "4");
    doc.Set("CurrentSetting", "PID", "5");
    EXPECT_EQ(doc.Text(), "\xEF\xBB\xBF[CurrentSetting]\r\nFlashIndex=4\r\nPID=5\r\n");
}

TEST(IniProfile, WritesChangeOnlyTheirOwnLine)
{
    const std::string original = "; comment line\r\n"
                                 "[OEM]\r\n"
                                 "COMPUTER_NAME = AB ; site\r\n"
                                 "\r\n"
                                 "[CurrentSetting]\r\n"
                                 "FlashIndex = 3\r\n"
                                 "VID=3190\r\n"
                                 "\r\n"
                                 "[USB_PORT]\r\n"
                                 "Port-0=1-2\r\n";
    IniDocument doc = IniDocument::Parse(original);
    // Parsing and writing back without a change must reproduce the text exactly, with its
    // comments, blank lines and spacing.
    EXPECT_EQ(doc.Text(), original);
    // Storing the value already there must not reformat the line, so the blanks around '=' stay.
    doc.Set("CurrentSetting", "FlashIndex", "3");
    EXPECT_EQ(doc.Text(), original);

    // Names match without regard to case, but the line keeps its own spelling and spacing:
    // "FlashIndex = 4".
    doc.Set("currentsetting", "flashindex", "4");
    // A new key goes after the section's last key, before the blank line that parts it from
    // [USB_PORT].
    doc.Set("CurrentSetting", "PID", "5");
    // A section that does not exist is added at the end of the file with a blank line before it.
    doc.Set("LANGUAGE", "FILE", "English.ini");
    EXPECT_EQ(doc.Text(), "; comment line\r\n"
                          "[OEM]\r\n"
                          "COMPUTER_NAME = AB ; site\r\n"
                          "\r\n"
                          "[CurrentSetting]\r\n"
                          "FlashIndex = 4\r\n"
                          "VID=3190\r\n"
                          "PID=5\r\n"
                          "\r\n"
                          "[USB_PORT]\r\n"
                          "Port-0=1-2\r\n"
                          "\r\n"
                          "[LANGUAGE]\r\n"
                          "FILE=English.ini\r\n");
}

TEST(IniProfile, KeepsLineEndStylesAndALastLineWithoutEnd)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"[S]\rA=1\rB=2", "[S]\rA=1\rB=2\rC=3\r"},
        {"[S]\nA=1", "[S]\nA=1\nC=3\n"},
        {"", "[S]\r\nC=3\r\n"},
        {"[T]\nX=1", "[T]\nX=1\n\n[S]\nC=3\n"},
    };
    for (const Case& c : cases) {
        IniDocument doc = IniDocument::Parse(c.in);
        // Loading alone must not add the missing last line end; only a Set that appends does.
        EXPECT_EQ(doc.Text(), c.in);
        doc.Set("S", "C", "3");
        EXPECT_EQ(doc.Text(), c.out) << c.in;
    }
}

TEST(IniProfile, ValuesNeverAddLines)
{
    IniDocument doc;
    // The value is cut at its first line break, so text after it cannot become a section or key of
    // the file.
    doc.Set("S", "K", "value\r\n[Injected]\r\nX=1");
    EXPECT_EQ(doc.GetString("S", "K", "", 100), "value");
    EXPECT_FALSE(doc.HasSection("Injected"));
}

TEST(IniProfile, JunkInputLoadsWhatIsReadable)
{
    std::string junk;
    // 131 is odd, so the products run through all 256 byte values, 16 times over in 4096 steps;
    // zero bytes and both line-end characters are among them.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 131) % 256);
    // The line with "[x" starts with control bytes and has no closing bracket, so it opens no
    // section and B is still found in S.
    std::string text = junk + "\n[S]\nA=" + std::string(10000, 'v') + "\n\x01\x02[x\n=nokey\nB = 2\n" + junk;
    IniDocument doc = IniDocument::Parse(text);
    EXPECT_EQ(doc.Text(), text);
    // The capacity of 20000 lies above the value's length, so a shorter result would mean that
    // parsing had cut it.
    EXPECT_EQ(doc.GetString("S", "A", "", 20000).size(), 10000u);
    EXPECT_EQ(doc.GetInt("S", "B", 0), 2);
}

TEST(IniProfile, FileFunctionsCreateAndUpdate)
{
    test::TempDir dir;
    auto path = dir / "Sorting.ini";
    // Reading a file that does not exist gives the default; the first write below creates it.
    EXPECT_EQ(GetProfileInt(path, "S", "K", 9), 9);
    ASSERT_TRUE(WriteProfileString(path, "S", "K", "10"));
    ASSERT_TRUE(WriteProfileString(path, "S", "Name", "abc"));
    EXPECT_EQ(GetProfileInt(path, "S", "K", 9), 10);
    EXPECT_EQ(GetProfileString(path, "s", "name", "", 10), "abc");
    // The second write must keep the first key, and the new file gets CRLF line ends.
    EXPECT_EQ(test::TempDir::Read(path), "[S]\r\nK=10\r\nName=abc\r\n");
}

// A FIFO would block a plain open for ever; a folder or an oversized file is no settings
// file either. Each is refused with its reason, and a write never replaces it.
TEST(IniProfile, RefusesFilesThatAreNoSettingsFile)
{
    test::TempDir dir;
    const auto fifo = dir / "MP.INI";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.ini");
    // The section and key take 8 bytes, so this file is 8 bytes over the maximum while the next
    // one is exactly at it.
    const auto big = dir.Write("big.ini", "[S]\nK=1\n" + std::string(kMaxProfileFileBytes, ';'));
    const auto limit = dir.Write("limit.ini", "[S]\nK=1\n" + std::string(kMaxProfileFileBytes - 8, ';'));

    struct Case {
        std::filesystem::path path;
        const char* reason;
    } cases[] = {{fifo, "not a regular file"},
                 {dir / "folder.ini", "not a regular file"},
                 {big, "larger than 1048576 bytes"},
                 {dir / "missing.ini", "No such file"}};
    // The expected texts are fixed, so a change of kMaxProfileFileBytes also needs a new number in
    // the reason for big.ini.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(IniDocument::Load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // The missing file is left out here because a write would create it.
    for (const auto& path : {fifo, big}) {
        std::string error;
        EXPECT_FALSE(WriteProfileString(path, "S", "K", "2", &error)) << path;
        EXPECT_FALSE(error.empty());
    }
    // A refused write must leave the old file in place: the size is still 8 bytes over the limit,
    // and the FIFO is still a FIFO.
    EXPECT_EQ(std::filesystem::file_size(big), 8 + kMaxProfileFileBytes);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // The limit is inclusive: a file of exactly the maximum size loads.
    ASSERT_TRUE(IniDocument::Load(limit));
    EXPECT_EQ(IniDocument::Load(limit)->GetInt("S", "K", 0), 1);
}

} // namespace
} // namespace velmira
