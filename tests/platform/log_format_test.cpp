/*
 * Checks the log line formatter, which takes integer arguments where -1 stands for "not given",
 * and the general printf-style helper. The cases cover how many arguments count as passed, printf
 * conversions and the cut to a maximum length.
 */
#include "platform/log_format.h"

#include <gtest/gtest.h>

namespace velmira {
namespace {

TEST(LogFormat, ArgumentsAfterTheLastPresentOneAreNotPassed)
{
    // The count runs up to the last argument that is not -1: here that is the 7 in third place, so
    // the -1 before it is included.
    EXPECT_EQ(PassedArgumentCount(5, -1, 7, -1, -1), 3);
    EXPECT_EQ(PassedArgumentCount(5, -1, -1, -1, -1), 1);
    EXPECT_EQ(PassedArgumentCount(-1, -1, -1, -1, -1), 0);
    EXPECT_EQ(PassedArgumentCount(1, 2, 3, 4, 5), 5);
    // -1 inside the list is printed, a trailing -1 is not.
    EXPECT_EQ(FormatLogLine(kJobLogMaxChars, "%d,%d,%d", 5, -1, 7), "5,-1,7");
    EXPECT_EQ(FormatLogLine(kJobLogMaxChars, "only %d", 5, -1, -1), "only 5");
    EXPECT_EQ(FormatLogLine(kJobLogMaxChars, "plain text 100%%\r\n"), "plain text 100%\r\n");
}

TEST(LogFormat, ConversionsMatchPrintf)
{
    struct Case {
        const char* format;
        long a, b;
        const char* expected;
    } cases[] = {
        {"   ### Err: Low Level Format Fail(%d).\r\n", 255, -1, "   ### Err: Low Level Format Fail(255).\r\n"},
        {"Device %d:0x%02X\r\n", 3, 0xA6, "Device 3:0xA6\r\n"},
        {"(%08x<%08x)", 0x1000, 0x20000, "(00001000<00020000)"},
        {"%ld sectors, %lu MBytes", 4194304, 2048, "4194304 sectors, 2048 MBytes"},
        {"%lu Bytes", 8191L * 512, -1, "4193792 Bytes"},
        {"%5d|%-3d|", 42, 7, "   42|7  |"},
        {"%u", -2, -1, "4294967294"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogLine(kJobLogMaxChars, c.format, c.a, c.b), c.expected) << c.format;
}

TEST(LogFormat, LongTextsAreCutToTheLimit)
{
    const std::string longText(1000, 'x');
    // The sizes are written out, so a changed limit must be changed here too.
    EXPECT_EQ(FormatLogLine(kJobLogMaxChars, longText.c_str()).size(), 399u);
    EXPECT_EQ(FormatLogLine(kDriveLogMaxChars, longText.c_str()).size(), 255u);
    EXPECT_EQ(FormatLogLine(kJobLogMaxChars, "short %d", 1), "short 1");
}

TEST(LogFormat, StrPrintfFormatsReals)
{
    // 1921.25 is exact in binary and lies halfway, so rounding to even gives 1921.2, not 1921.3.
    EXPECT_EQ(StrPrintf(" %s Complete, Disk=%.1f MBytes", "00:01:02", 1921.25), " 00:01:02 Complete, Disk=1921.2 MBytes");
}

} // namespace
} // namespace velmira
