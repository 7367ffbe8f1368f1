// Long-name entries, short aliases, name conversion and DOS times.

#include <gtest/gtest.h>

#include <set>

#include "disk/boot_records.h"
#include "disk/directory_entries.h"
#include "disk/dos_time.h"
#include "disk/short_name.h"

namespace velmira {
namespace {

// Collects the 13 UTF-16 units of a 32-byte long-name entry. They lie in three runs, five from
// offset 1, six from 14 and two from 28, because bytes 11 to 13 and 26 to 27 belong to other
// fields.
std::vector<uint16_t> Units(const uint8_t* entry)
{
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<uint16_t> units;
    for (int at : kOffsets)
        units.push_back(uint16_t(Get16(entry + at)));
    return units;
}

TEST(LongNameEntries, ThirteenCharactersFillOneEntryWithoutTerminator)
{
    const std::u16string name = u"abcdefghijklm";
    ASSERT_EQ(LongNameEntryCount(name.size()), 1u);
    uint8_t e[32];
    EncodeLongNameEntry(e, name, 1, 0x5C);
    // 0x41 is sequence number 1 with 0x40 added, the mark of the last entry; with a single entry
    // the first is also the last.
    EXPECT_EQ(e[0], 0x41);
    EXPECT_EQ(e[11], 0x0F);
    EXPECT_EQ(e[12], 0);
    EXPECT_EQ(e[13], 0x5C);
    EXPECT_EQ(Get16(e + 26), 0u);
    EXPECT_EQ(Units(e), std::vector<uint16_t>(name.begin(), name.end()));
}

TEST(LongNameEntries, FourteenCharactersTakeASecondEntryWithTerminatorAndPadding)
{
    const std::u16string name = u"abcdefghijklmn";
    ASSERT_EQ(LongNameEntryCount(name.size()), 2u);
    uint8_t first[32];
    uint8_t last[32];
    EncodeLongNameEntry(first, name, 1, 0x11);
    EncodeLongNameEntry(last, name, 2, 0x11);
    EXPECT_EQ(first[0], 0x01);
    // Entry 2 closes the name, so it reads 0x40 + 2, while entry 1 above carries its bare number.
    EXPECT_EQ(last[0], 0x42);
    EXPECT_EQ(Units(first), std::vector<uint16_t>(name.begin(), name.begin() + 13));
    // The fourteenth character lands in slot 0 and the terminator in slot 1; the remaining 11
    // units keep the 0xFFFF filler.
    std::vector<uint16_t> expected(13, 0xFFFF);
    expected[0] = u'n';
    expected[1] = 0x0000;
    EXPECT_EQ(Units(last), expected);
}

TEST(ShortEntry, HoldsNameAttributesTimeClusterAndSize)
{
    uint8_t e[32];
    EncodeShortEntry(e, *SplitShortName("readme.txt"), 0x21, {0x1234, 0x5678}, 0x0012ABCD, 4321);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e), 11), "README  TXT");
    EXPECT_EQ(e[11], 0x21);
    // The cluster number is split: the high half 0x0012 goes to offset 20 and the low half 0xABCD
    // to offset 26. EntryFirstCluster has to join them again.
    EXPECT_EQ(Get16(e + 20), 0x0012u);
    EXPECT_EQ(Get16(e + 22), 0x1234u);
    EXPECT_EQ(Get16(e + 24), 0x5678u);
    EXPECT_EQ(Get16(e + 26), 0xABCDu);
    EXPECT_EQ(Get32(e + 28), 4321u);
    EXPECT_EQ(EntryFirstCluster(e), 0x0012ABCDu);
}

TEST(SplitShortName, UpperCasesAndPadsOrRefuses)
{
    EXPECT_EQ(FormatShortName(*SplitShortName("longna~1.txt")), "LONGNA~1.TXT");
    // Reads all 11 raw bytes, since FormatShortName would hide the padding: five letters and six
    // blanks, with no dot stored.
    EXPECT_EQ(std::string(SplitShortName("NOEXT")->data(), 11), "NOEXT      ");
    // A nine-character base, a four-character extension and an empty base are refused rather than
    // cut; shortening is left to MakeShortAlias.
    EXPECT_FALSE(SplitShortName("NINECHARS.TXT"));
    EXPECT_FALSE(SplitShortName("A.HTML"));
    EXPECT_FALSE(SplitShortName(".TXT"));
}

TEST(ShortAlias, FollowsTheWindowsBasisNameAndNumericTail)
{
    struct Case {
        const char* Long;
        const char* Alias;
    };
    // A tail appears as soon as the conversion loses or replaces something, not only on a clash.
    // For example, x+y=z[1] becomes X_Y_Z_1_, is cut to six characters and gets ~1. A mere change
    // of case needs no tail.
    const Case cases[] = {
        {"README.TXT", "README.TXT"},        // already 8.3 in upper case
        {"readme.txt", "README.TXT"},        // fits 8.3: keeps its name, upper-cased
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"ABCDEFGHI.TXT", "ABCDEF~1.TXT"},  // base too long
        {"Long Name.html", "LONGNA~1.HTM"},  // blank dropped, extension cut
        {".bashrc", "BASHRC~1"},             // leading dot dropped
        {"a.b.c.txt", "ABC~1.TXT"},          // inner dots dropped
        {"x+y=z[1].c", "X_Y_Z_~1.C"},        // characters a short name cannot hold
        {"Übergröße.txt", "_BERGR~1.TXT"},   // one '_' per non-ASCII character
        {"日本語.txt", "___~1.TXT"},
        {"file.", "FILE~1"},
        {"...", "_~1"},
    };
    for (const Case& c : cases) {
        // No name counts as taken here, so each ~1 in the table comes from the conversion alone.
        const auto alias = MakeShortAlias(c.Long, [](const ShortName&) { return false; });
        ASSERT_TRUE(alias) << c.Long;
        EXPECT_EQ(FormatShortName(*alias), c.Alias) << c.Long;
    }
}

TEST(ShortAlias, TakenNamesGetTheNextFreeTailAndTheStemShrinksForLongerTails)
{
    std::set<ShortName> taken;
    auto isTaken = [&](const ShortName& n) { return taken.count(n) != 0; };
    std::vector<std::string> made;
    // Eleven rounds are needed to reach a two-digit tail: the first alias has none, the next nine
    // use ~1 to ~9, and the last needs ~10.
    for (int i = 0; i < 11; ++i) {
        const auto alias = MakeShortAlias("Readme.txt", isTaken);
        ASSERT_TRUE(alias);
        taken.insert(*alias);
        made.push_back(FormatShortName(*alias));
    }
    EXPECT_EQ(made[0], "README.TXT");
    EXPECT_EQ(made[1], "README~1.TXT");
    EXPECT_EQ(made[2], "README~2.TXT");
    EXPECT_EQ(made[9], "README~9.TXT");
    // The base may hold eight characters, so the three of ~10 leave five for the stem: README
    // shrinks to READM.
    EXPECT_EQ(made[10], "READM~10.TXT");
}

TEST(VolumeLabelText, KeepsWhatALabelCanHold)
{
    EXPECT_EQ(VolumeLabelText("USB DISK"), "USB DISK");
    EXPECT_EQ(VolumeLabelText("usb disk"), "usb disk");
    EXPECT_EQ(VolumeLabelText("  LEAD"), "LEAD");
    EXPECT_EQ(VolumeLabelText("A.B/C:D"), "A_B_C_D");
    EXPECT_EQ(VolumeLabelText("ÄÖÜ"), "___");
    EXPECT_EQ(VolumeLabelText("TWELVE CHARS"), "TWELVE CHAR");
    // The X is the twelfth character and is cut first; the five blanks then stand at the end and
    // are trimmed. Trimming before the cut would leave them in.
    EXPECT_EQ(VolumeLabelText("ELEVEN     X"), "ELEVEN");
    EXPECT_EQ(VolumeLabelText("    "), "");
}

TEST(Utf8ToUtf16, ConvertsEveryPlaneAndReplacesInvalidBytes)
{
    EXPECT_EQ(Utf8ToUtf16("Abc"), u"Abc");
    EXPECT_EQ(Utf8ToUtf16("é日"), u"\u00E9\u65E5");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");  // U+1F600 as a surrogate pair
    // The literal is split because a hex escape takes every hex digit that follows, and b would be
    // read as part of it.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
    EXPECT_EQ(Utf8ToUtf16("\xE6\x97"), u"\uFFFD\uFFFD");  // cut short
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate is not a character
}

TEST(LongNameFor, ReplacesWhatALongNameCannotHold)
{
    EXPECT_EQ(LongNameFor("a:b?c*d\"e<f>g|h\\i\x01j.txt"), u"a_b_c_d_e_f_g_h_i_j.txt");
    EXPECT_EQ(LongNameFor("Größe 日本.txt"), u"Größe 日本.txt");
}

TEST(DosTime, PacksAndClampsToTheFatRange)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 1 is February, and the date is a leap day.
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 59;
    DosDateTime d = ToDosDateTime(t);
    // Hours start at bit 11 and minutes at bit 5; seconds are stored in steps of two, so 59
    // becomes 29.
    EXPECT_EQ(d.Time, 13 * 2048 + 45 * 32 + 29);
    EXPECT_EQ(d.Date, (2024 - 1980) * 512 + 2 * 32 + 29);

    // A year before 1980 replaces the whole moment, not just the year: 13:45:59 also turns into
    // midnight.
    t.tm_year = 1975 - 1900;
    d = ToDosDateTime(t);
    EXPECT_EQ(d.Date, 1 * 32 + 1);  // 1980-01-01
    EXPECT_EQ(d.Time, 0);

    t.tm_year = 2200 - 1900;
    d = ToDosDateTime(t);
    EXPECT_EQ(d.Date, 127 * 512 + 12 * 32 + 31);  // 2107-12-31
    // The upper limit is 23:59:58, the last time that two-second steps can express.
    EXPECT_EQ(d.Time, 23 * 2048 + 59 * 32 + 29);
}

} // namespace
} // namespace velmira
