// Jobs build and fill their volumes on their own threads at the same time, as sixteen
// slots do: every volume comes out whole and with its own serial numbers.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "disk/boot_records.h"
#include "disk/fat_tools.h"
#include "disk/volume_builder.h"

namespace velmira {
namespace {

TEST(ParallelBuild, SixteenJobsBuildWholeVolumesWithTheirOwnSerialNumbers)
{
    const std::string missing = test::MissingFatTools();
    ASSERT_TRUE(missing.empty()) << missing;
    test::TempFolder temp;
    const auto src = temp.Path() / "src";
    for (int i = 0; i < 10; ++i)
        test::WriteFile(src / ("folder " + std::to_string(i % 3)) / ("file " + std::to_string(i) + ".txt"),
                        std::string(1000 * i + 1, char('a' + i)));

    constexpr int kJobs = 16;
    std::vector<std::unique_ptr<VolumeBuilder>> builders(kJobs);
    std::vector<char> copied(kJobs, 0);  // one byte per job: vector<bool> would share words between threads
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j) {
        jobs.emplace_back([&, j] {
            auto builder = VolumeBuilder::Create(100'000 + 2016 * uint32_t(j), "SLOT" + std::to_string(j));
            copied[std::size_t(j)] = builder->CopyFolder(src) ? 1 : 0;
            builder->Finish();
            builders[std::size_t(j)] = std::move(builder);
        });
    }
    for (std::thread& job : jobs)
        job.join();

    std::set<uint32_t> serials;
    std::set<uint32_t> signatures;
    for (int j = 0; j < kJobs; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(copied[std::size_t(j)], 1);
        const VolumeBuilder& b = *builders[std::size_t(j)];
        const test::ToolRun fsck = test::CheckWithFsck(b, temp.Path());
        EXPECT_EQ(fsck.ExitCode, 0) << fsck.Output;
        EXPECT_NE(fsck.Output.find("14 files"), std::string::npos) << fsck.Output;  // label, 3 folders, 10 files
        serials.insert(Get32(b.Volume().BootSector().data() + 39));
        signatures.insert(Get32(b.Volume().Mbr().data() + 440));
    }
    EXPECT_EQ(serials.size(), std::size_t(kJobs));
    EXPECT_EQ(signatures.size(), std::size_t(kJobs));
}

} // namespace
} // namespace velmira
