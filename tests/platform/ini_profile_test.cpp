#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#include <string>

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
    struct Case {
        const char* key;
        int expected;
    } ints[] = {{"FLASHINDEX", 12}, {"Negative", -7}, {"Junk", 0}, {"Trail", 42}, {"Empty", 5}, {"Missing", 5}};
    for (const Case& c : ints)
        EXPECT_EQ(doc.GetInt("currentsetting", c.key, 5), c.expected) << c.key;

    EXPECT_EQ(doc.GetString("CurrentSetting", "Name", "d", 100), "  Quoted Name  ");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Single", "d", 100), "x");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Half", "d", 100), "\"open");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Long", "d", 5), "0123");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Missing", "default", 4), "def");
    EXPECT_EQ(doc.GetString("CurrentSetting", "Empty", "default", 40), "");
    EXPECT_EQ(*doc.Find("CurrentSetting", "Name"), "\"  Quoted Name  \"");
}

TEST(IniProfile, DuplicatesResolveToTheFirstSectionHoldingTheKey)
{
    IniDocument doc = IniDocument::Parse("[A]\nx=1\nx=2\n[B]\ny=3\n[a]\nx=4\nz=5\n");
    EXPECT_EQ(doc.GetInt("A", "x", 0), 1);
    EXPECT_EQ(doc.GetInt("A", "z", 0), 5);
    doc.Set("A", "z", "6");
    EXPECT_EQ(doc.Text(), "[A]\nx=1\nx=2\n[B]\ny=3\n[a]\nx=4\nz=6\n");
    doc.Set("a", "w", "7");  // a new key goes to the first section of that name
    EXPECT_EQ(doc.Text(), "[A]\nx=1\nx=2\nw=7\n[B]\ny=3\n[a]\nx=4\nz=6\n");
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
    EXPECT_EQ(doc.Text(), original);
    doc.Set("CurrentSetting", "FlashIndex", "3");
    EXPECT_EQ(doc.Text(), original);

    doc.Set("currentsetting", "flashindex", "4");
    doc.Set("CurrentSetting", "PID", "5");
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
        EXPECT_EQ(doc.Text(), c.in);
        doc.Set("S", "C", "3");
        EXPECT_EQ(doc.Text(), c.out) << c.in;
    }
}

TEST(IniProfile, ValuesNeverAddLines)
{
    IniDocument doc;
    doc.Set("S", "K", "value\r\n[Injected]\r\nX=1");
    EXPECT_EQ(doc.GetString("S", "K", "", 100), "value");
    EXPECT_FALSE(doc.HasSection("Injected"));
}

TEST(IniProfile, JunkInputLoadsWhatIsReadable)
{
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 131) % 256);
    std::string text = junk + "\n[S]\nA=" + std::string(10000, 'v') + "\n\x01\x02[x\n=nokey\nB = 2\n" + junk;
    IniDocument doc = IniDocument::Parse(text);
    EXPECT_EQ(doc.Text(), text);
    EXPECT_EQ(doc.GetString("S", "A", "", 20000).size(), 10000u);
    EXPECT_EQ(doc.GetInt("S", "B", 0), 2);
}

TEST(IniProfile, FileFunctionsCreateAndUpdate)
{
    test::TempDir dir;
    auto path = dir / "Sorting.ini";
    EXPECT_EQ(GetProfileInt(path, "S", "K", 9), 9);
    ASSERT_TRUE(WriteProfileString(path, "S", "K", "10"));
    ASSERT_TRUE(WriteProfileString(path, "S", "Name", "abc"));
    EXPECT_EQ(GetProfileInt(path, "S", "K", 9), 10);
    EXPECT_EQ(GetProfileString(path, "s", "name", "", 10), "abc");
    EXPECT_EQ(test::TempDir::Read(path), "[S]\r\nK=10\r\nName=abc\r\n");
}

} // namespace
} // namespace velmira
