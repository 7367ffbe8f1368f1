#include "app/completion_text.h"

#include <gtest/gtest.h>

namespace velmira {
namespace {

TEST(CompletionText, EveryFormWithAndWithoutBin)
{
    struct Case {
        CompletionFacts facts;
        std::string status;
        std::string log;
    } cases[] = {
        // The disk cannot say its size: capacity less the CD-ROM unit and one MB.
        {{"00:01:02", 0, 2048000, 0, 3, false, false}, " 00:01:02 Complete, Disk=999.0 MBytes (Bin3)", ""},
        {{"00:01:02", -1, 2048000, 0, 0, false, false}, " 00:01:02 Complete, Disk=999.0 MBytes", ""},
        {{"00:01:02", 512.26, 2048000, 0, 0, false, false}, " 00:01:02 Complete, Disk=512.3 MBytes", ""},
        {{"00:00:05", 0, 2048000, 8, 0, true, false}, " 00:00:05 Complete, Disk=999.0 MB, CD=1 MB", ""},
        {{"00:00:05", 300, 2048000, 409600, 7, true, true}, " 00:00:05 Complete, Disk=300.0 MB, CD=201 MB (Bin7)",
         ""},
        {{"01:00:00", 600.4, 2048000, 0, 2, false, true}, " 01:00:00 Complete, Disks=600+399 MBytes (Bin2)", "  "},
        {{"01:00:00", 600.4, 2048000, 0, 0, false, true}, " 01:00:00 Complete, Disks=600+399 MBytes", "  "},
        // A first partition larger than the disk leaves the second at 0, never below.
        {{"01:00:00", 1200, 2048000, 0, 0, false, true}, " 01:00:00 Complete, Disks=1200+0 MBytes", "  "},
    };
    for (const auto& c : cases) {
        const CompletionLines lines = CompletionText(c.facts);
        EXPECT_EQ(lines.status, c.status);
        // Two blanks before the text, and two more when there are two areas.
        EXPECT_EQ(lines.log, c.log + "  " + c.status + "\r\n");
    }
}

TEST(CompletionText, CapacityLineInBytesBelowEightThousandSectors)
{
    EXPECT_EQ(CapacityLine(0), "   Total Capacity: 0 sectors, 0 Bytes\r\n");
    EXPECT_EQ(CapacityLine(8191), "   Total Capacity: 8191 sectors, 4193792 Bytes\r\n");
    EXPECT_EQ(CapacityLine(8192), "   Total Capacity: 8192 sectors, 4 MBytes\r\n");
    EXPECT_EQ(CapacityLine(4294967295u), "   Total Capacity: 4294967295 sectors, 2097151 MBytes\r\n");
}

} // namespace
} // namespace velmira
