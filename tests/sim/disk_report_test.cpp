// What `sim inspect` and `sim export` make of the logical disk a host wrote.

#include <gtest/gtest.h>

#include <vector>

#include "device/scsi_commands.h"
#include "disk/volume_builder.h"
#include "platform/log_format.h"
#include "sim/disk_report.h"
#include "sim_fixture.h"
#include "support/temp_dir.h"

namespace velmira::sim::test {
namespace {

using DiskReportTest = SimFixture;

TEST_F(DiskReportTest, AFatVolumeWrittenByTheHostIsReportedAndExported)
{
    SimDiskModel m;
    m.logicalSectors = 100'000;
    const DeviceHandle h = PlugModel(1, m);
    auto disk = bus_->DiskAt(1);
    // A new disk has no partition table or boot sector yet, so there is nothing to describe.
    EXPECT_EQ(DescribeFormat(*disk), "not formatted");

    auto builder = VolumeBuilder::Create(100'000, "REPORT");
    builder->Finish();
    // The image goes to the disk through WRITE(10) commands in runs of up to 128 sectors, or 64
    // KB, and the callback hands back whether the write succeeded.
    ASSERT_TRUE(builder->ForEachRun(128, [&](uint32_t sector, uint32_t count, const uint8_t* bytes) {
        return Write10(h, sector, static_cast<uint16_t>(count), bytes);
    }));
    const std::string expected =
        StrPrintf("FAT16 partition (type 0x06) at sector 63, %u MB", builder->Volume().PartitionSectors() / 2048);
    EXPECT_EQ(DescribeFormat(*disk), expected);
    // 2048 sectors of 512 bytes make 1 MB, so 100000 sectors are 48.8 MB, reported rounded down as
    // 48.
    EXPECT_NE(InspectDisk(*disk).find("Logical disk: 100000 sectors (48 MB), " + expected), std::string::npos)
        << InspectDisk(*disk);

    // The export holds every sector the host wrote, and zeros after them.
    velmira::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(ExportLogicalDisk(*disk, dir / "disk.img", &error)) << error;
    const std::string bytes = velmira::test::TempDir::Read(dir / "disk.img");
    ASSERT_EQ(bytes.size(), 100'000u * 512);
    // The second pass over the same runs compares each with the exported bytes at sector * 512.
    ASSERT_TRUE(builder->ForEachRun(128, [&](uint32_t sector, uint32_t count, const uint8_t* image) {
        EXPECT_EQ(0, bytes.compare(std::size_t{sector} * 512, std::size_t{count} * 512,
                                   reinterpret_cast<const char*>(image), std::size_t{count} * 512))
            << "sector " << sector;
        return true;
    }));
    // The search starts just behind the built image, and finding no non-zero byte means the rest
    // of the export is zeros.
    EXPECT_EQ(bytes.find_first_not_of('\0', builder->ImageBytes()), std::string::npos);

    // A boot sector at sector 0 is a volume without a partition table.
    std::vector<uint8_t> boot(512);
    // Sector 63 is where the partition begins, so it holds the boot sector. Copying it to sector 0
    // overwrites the partition table.
    builder->Volume().Image().Read(63, 1, boot.data());
    ASSERT_TRUE(Write10(h, 0, 1, boot.data()));
    EXPECT_EQ(DescribeFormat(*disk), "FAT16 volume without a partition table, 48 MB");
}

} // namespace
} // namespace velmira::sim::test
