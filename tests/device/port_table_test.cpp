/*
 * Checks the table that gives each USB port code a fixed position and keeps it as Port-N keys in a
 * store. Load reads the keys, Learn appends a code and writes its key, and Reset clears the table
 * and overwrites the keys. Most tests use a store in memory, with a second table loaded from it to
 * stand for the next start; the last uses a real station file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "device/port_table.h"
#include "support/fake_device_tree.h"

namespace velmira {
namespace {

// Position 3 is the last with a usable code, so the count is 4, the gaps at 1 and 2 included.
// Neither -1 nor text that is no number counts as known, while another negative code such as -5
// does.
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
    // Learning stops at sixteen ports; the refused code adds neither a position nor a key.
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
    // Learn still returns the position when the key cannot be written.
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
    // A stored 0 counts as a known code, unlike -1, so the 32 keys left by Reset fill the table on
    // loading. Only 22, learned again after the reset, is found at a real position, and no room is
    // left for 33.
    EXPECT_EQ(restarted.PortCount(), 32);
    EXPECT_EQ(restarted.Find(22), 0);
    EXPECT_EQ(restarted.Learn(33, store), -1);
}

TEST(PortTable, KeptInSectionUsbPortOfTheStationFile)
{
    // The process id keeps test runs at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("velmira_ports_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "MP.INI";
    {
        // Binary mode keeps the \r\n endings as written, and the block closes the file before the
        // store reads it.
        std::ofstream out(file, std::ios::binary);
        out << "; station file\r\n[CurrentSetting]\r\nFlashIndex=3\r\n[USB_PORT]\r\nPort-0=4112\r\n";
    }
    IniPortStore store(file);
    PortTable table;
    table.Load(store);
    EXPECT_EQ(table.PortCount(), 1);
    EXPECT_EQ(table.Learn(-77, store), 1);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The new key goes behind the last one of its section, with the same line ending, and the
    // comment and the other section stay byte for byte.
    EXPECT_EQ(text, "; station file\r\n[CurrentSetting]\r\nFlashIndex=3\r\n[USB_PORT]\r\nPort-0=4112\r\nPort-1=-77\r\n");

    ASSERT_TRUE(table.Reset(store));
    PortTable restarted;
    restarted.Load(store);
    EXPECT_EQ(restarted.PortCount(), 32);
    EXPECT_EQ(restarted.At(31), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmira
