/*
 * Checks the INF-style reader by parsing texts in memory and asking for fields by section, key and
 * field number. A missing or unusable field comes back as an empty optional, which the tests keep
 * apart from a field that is present but empty. The last tests cover the length limit, the integer
 * rule and damaged input.
 */
#include "platform/inf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace velmira {
namespace {

// One text for many rules: comments, quoting, several fields on a line, a bare flag, a repeated
// key and a section that comes back in other case.
const char* kStation = "; the station file\r\n"
                       "[OEM]\r\n"
                       "VID = 0x0C76 ; hex\r\n"
                       "PID=-5\r\n"
                       "BAD = 12abc\r\n"
                       "COMPUTER_NAME = abc   ; comment after blanks\r\n"
                       "Location = \"  Taipei, 3F  \" , second\r\n"
                       "Escaped = \"say \"\"hi\"\"\"\r\n"
                       "Empty =\r\n"
                       "HIGH_POWER_ENABLE\r\n"
                       "HIGH_POWER_ENABLE = 0\r\n"
                       "Dup = first\r\n"
                       "Dup = second\r\n"
                       "[oem]\r\n"
                       "Later = 7\r\n";

TEST(InfReader, FieldsAsIntegersAndStrings)
{
    InfFile inf = InfFile::Parse(kStation);
    EXPECT_EQ(inf.GetIntField("OEM", "vid"), 0x0C76);
    EXPECT_EQ(inf.GetIntField("OEM", "PID"), -5);
    EXPECT_FALSE(inf.GetIntField("OEM", "BAD"));
    EXPECT_FALSE(inf.GetIntField("OEM", "Missing"));
    EXPECT_FALSE(inf.GetIntField("OEM", "Empty"));
    // The same line gives an empty string here but no integer above: the field exists, it just
    // holds no number.
    EXPECT_EQ(inf.GetStringField("OEM", "Empty"), "");
    EXPECT_EQ(inf.GetStringField("OEM", "COMPUTER_NAME"), "abc");
    // Quotes keep the comma and the outer blanks inside field 1; the comma after the closing quote
    // starts field 2.
    EXPECT_EQ(inf.GetStringField("OEM", "Location"), "  Taipei, 3F  ");
    EXPECT_EQ(inf.GetStringField("OEM", "Location", 2), "second");
    EXPECT_FALSE(inf.GetStringField("OEM", "Location", 3));
    EXPECT_EQ(inf.GetStringField("OEM", "Escaped"), "say \"hi\"");
    // The first of two equal keys wins.
    EXPECT_EQ(inf.GetStringField("OEM", "Dup"), "first");
    EXPECT_EQ(inf.GetIntField("OEM", "Later"), 7);  // sections of one name are merged
    // HasLine asks only whether the key has a line, so the later "= 0" does not turn the flag off.
    EXPECT_TRUE(inf.HasLine("OEM", "high_power_enable"));
    EXPECT_FALSE(inf.HasLine("OEM", "TEST"));
}

TEST(InfReader, ByteOrderMarkAndLinesWithoutEquals)
{
    InfFile inf = InfFile::Parse("\xEF\xBB\xBF[OEM]\r\n"
                                 "HIGH_POWER_ENABLE\r\n"
                                 "  Flag_Two   ; a flag with a comment\r\n"
                                 "VID\r\n"
                                 "VID = 0x0930\r\n");
    // If the mark were taken as part of the first line, the [OEM] header would be missed and the
    // flags would belong to no section.
    EXPECT_TRUE(inf.HasLine("OEM", "HIGH_POWER_ENABLE"));
    EXPECT_TRUE(inf.HasLine("oem", "flag_two"));
    EXPECT_FALSE(inf.GetStringField("OEM", "HIGH_POWER_ENABLE"));  // no fields to read
    EXPECT_EQ(inf.GetIntField("OEM", "VID"), 0x0930);  // the bare line holds no value
    // A word from the comment behind Flag_Two must not become a line of its own.
    EXPECT_FALSE(inf.HasLine("OEM", "a"));
}

TEST(InfReader, LongStringsAreCut)
{
    InfFile inf = InfFile::Parse("[S]\nK=" + std::string(500, 'x') + "\n");
    // The limit has to stay below the 500 characters supplied, or nothing is cut and this
    // comparison fails.
    EXPECT_EQ(inf.GetStringField("S", "K")->size(), InfFile::kMaxStringField);
}

TEST(InfReader, IntegerRule)
{
    struct Case {
        const char* text;
        std::optional<long> value;
    } cases[] = {{"10", 10}, {"0x1F", 31}, {"0X1f", 31}, {"010", 10}, {"-3", -3}, {" 4 ", 4},
                 {"", std::nullopt}, {"0x", std::nullopt}, {"1.5", std::nullopt}, {"abc", std::nullopt},
                 {"99999999999999999999999", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseInfInt(c.text), c.value) << c.text;
}

TEST(InfReader, JunkAndOddLineEndsParse)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero byte, where a plain C string would end. The first '[' after the
    // junk bytes is not at the start of its line, so it opens no section and B still belongs to S.
    std::string text = "[S]\rA=1\r\x00\xff\x80[\r=x\rB = 2"s;
    // The commas only add empty fields after the first, so B still reads as 2.
    text += std::string(10000, ',');
    text += "\n[T\nC=3";
    InfFile inf = InfFile::Parse(text);
    EXPECT_EQ(inf.GetIntField("S", "A"), 1);
    EXPECT_EQ(inf.GetIntField("S", "B"), 2);
    EXPECT_FALSE(inf.HasLine("S", "C"));  // after a broken header, lines belong to no section
}

} // namespace
} // namespace velmira
