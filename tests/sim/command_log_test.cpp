// The command record keeps the newest commands, each with its own data, as old ones
// fall out of the ring and their data chunks are taken again for new data.

#include <gtest/gtest.h>

#include <vector>

#include "sim/command_log.h"

namespace velmira::sim {
namespace {

CommandRecord Numbered(uint64_t n)
{
    CommandRecord r;
    r.sequence = n;
    r.cdb[0] = 0xFF;
    r.cdb[1] = static_cast<uint8_t>(n);
    r.direction = DataDirection::Out;
    r.length = static_cast<uint32_t>(n % 7 == 0 ? 0 : 4096);
    r.ok = n % 2 == 0;
    r.stationMs = static_cast<uint32_t>(3 * n);
    return r;
}

// Data of command n: 4096 bytes of one value (none for every seventh).
std::vector<uint8_t> DataOf(uint64_t n)
{
    return std::vector<uint8_t>(n % 7 == 0 ? 0 : 4096, static_cast<uint8_t>(n * 31));
}

void Add(CommandLog& log, uint64_t first, uint64_t end)
{
    for (uint64_t n = first; n < end; ++n)
        log.Add(Numbered(n), DataOf(n));
}

void ExpectNewest(const CommandLog& log, uint64_t first, uint64_t end)
{
    const std::vector<CommandRecord> records = log.Records();
    ASSERT_EQ(records.size(), end - first);
    for (uint64_t n = first; n < end; ++n) {
        const CommandRecord& r = records[n - first];
        ASSERT_EQ(r.sequence, n);
        EXPECT_EQ(r.cdb[1], static_cast<uint8_t>(n)) << n;
        EXPECT_EQ(r.ok, n % 2 == 0) << n;
        EXPECT_EQ(r.stationMs, 3 * n) << n;
        ASSERT_EQ(r.dataOut, DataOf(n)) << n;
    }
}

TEST(CommandLog, KeepsTheNewestWithTheirDataAcrossWrapsChunksAndLimits)
{
    CommandLog log;
    log.SetLimit(1000);
    Add(log, 0, 600);
    ExpectNewest(log, 0, 600);
    // 4 KB each: the data runs through several 1 MB chunks, and the ring wraps.
    Add(log, 600, 3500);
    ExpectNewest(log, 2500, 3500);

    log.SetLimit(10);
    ExpectNewest(log, 3490, 3500);
    // Some 16 MB of data under a raised limit, in chunks the older records gave back.
    log.SetLimit(5000);
    Add(log, 3500, 8000);
    ExpectNewest(log, 3490, 8000);

    log.Clear();
    EXPECT_TRUE(log.Records().empty());
    Add(log, 8000, 8003);
    ExpectNewest(log, 8000, 8003);

    log.SetLimit(0);
    EXPECT_TRUE(log.Records().empty());
    Add(log, 8003, 8010);
    EXPECT_TRUE(log.Records().empty());
}

} // namespace
} // namespace velmira::sim
