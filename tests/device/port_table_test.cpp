#include <gtest/gtest.h>

#include "device/port_table.h"
#include "support/fake_device_tree.h"

namespace velmira {
namespace {

TEST(PortTable, LoadCountsUpToTheLastKnownPosition)
{
    test::MemoryPortStore store;
    store.keys = {{"Port-0", "4112"}, {"Port-3", "-5"}, {"Port-5", "-1"}, {"Port-7", "junk"}};
    PortTable table;
    table.Load(store);
    EXPECT_EQ(table.PortCount(), 4);
    EXPECT_EQ(table.Find(4112), 0);
    EXPECT_EQ(table.Find(-5), 3);
    EXPECT_EQ(table.Find(99), -1);
}

TEST(PortTable, LearnsSixteenPortsAndWritesTheirKeys)
{
    test::MemoryPortStore store;
    PortTable table;
    table.Load(store);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(table.Learn(0x1000 + n, store), n);
    EXPECT_EQ(table.Learn(0x2000, store), -1);
    EXPECT_EQ(table.PortCount(), 16);
    EXPECT_EQ(store.keys.size(), 16u);
    EXPECT_EQ(store.keys["Port-0"], "4096");
    EXPECT_EQ(store.keys["Port-15"], "4111");
    EXPECT_EQ(PortKey(31), "Port-31");
    EXPECT_EQ(FormatPortCode(static_cast<int32_t>(0x80000001u)), "-2147483647");

    PortTable again;
    again.Load(store);
    EXPECT_EQ(again.PortCount(), 16);
    EXPECT_EQ(again.Find(0x100F), 15);
}

TEST(PortTable, UnwritableFileKeepsThePortForThisRun)
{
    test::MemoryPortStore store;
    store.readOnly = true;
    PortTable table;
    EXPECT_EQ(table.Learn(77, store), 0);
    EXPECT_EQ(table.Find(77), 0);
    EXPECT_TRUE(store.keys.empty());
}

TEST(PortTable, ResetWritesZeroToAllPositionsSoTheNextStartLearnsNothing)
{
    test::MemoryPortStore store;
    PortTable table;
    table.Learn(11, store);
    table.Learn(22, store);
    EXPECT_TRUE(table.Reset(store));
    EXPECT_EQ(table.PortCount(), 0);
    EXPECT_EQ(table.Find(11), -1);
    ASSERT_EQ(store.keys.size(), 32u);
    for (auto& [key, value] : store.keys)
        EXPECT_EQ(value, "0") << key;
    // After the reset the table learns in plug order again.
    EXPECT_EQ(table.Learn(22, store), 0);

    PortTable restarted;
    restarted.Load(store);
    EXPECT_EQ(restarted.PortCount(), 32);
    EXPECT_EQ(restarted.Find(22), 0);
    EXPECT_EQ(restarted.Learn(33, store), -1);
}

} // namespace
} // namespace velmira
