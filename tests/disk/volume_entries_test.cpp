// Entries and cluster chains added straight to a volume: full volumes, failed reads,
// folders and empty files, FAT32 cluster numbers above 16 bits. Judged by fsck.fat and mtools.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk/boot_records.h"
#include "disk/directory_entries.h"
#include "disk/fat_tools.h"
#include "disk/volume_builder.h"

namespace velmira {
namespace {

namespace fs = std::filesystem;

// size bytes of a pattern that differs from sector to sector; optionally failing once
// failAfter bytes have been handed out.
class PatternContent final : public EntryContent {
public:
    // With the defaults no read fails and the bytes follow the pattern.
    explicit PatternContent(uint64_t failAfter = UINT64_MAX, bool zeros = false)
        : failAfter_(failAfter), zeros_(zeros)
    {
    }
    // Fills all of dst or hands out nothing: a read that would pass failAfter_ fails before the
    // position moves, so the same read fails again if repeated.
    bool Read(std::span<uint8_t> dst) override
    {
        if (offset_ + dst.size() > failAfter_)
            return false;
        if (zeros_) {
            std::memset(dst.data(), 0, dst.size());
            offset_ += dst.size();
            return true;
        }
        for (uint8_t& b : dst) {
            // offset_ * 7 repeats every 256 bytes; adding offset_ / 512 makes neighbouring sectors
            // differ. Byte 0 is 0, byte 1 is 7 and byte 512 is 1.
            b = uint8_t(offset_ * 7 + offset_ / 512);
            ++offset_;
        }
        return true;
    }
    // The bytes a fresh PatternContent hands out for a file of this size. Each value depends on
    // its offset alone, so it does not matter in what pieces the volume read them.
    static std::string Bytes(uint64_t size)
    {
        std::string s(size, '\0');
        PatternContent p;
        p.Read({reinterpret_cast<uint8_t*>(s.data()), s.size()});
        return s;
    }

private:
    // Moves on with each read and is never reset, so the tests give every file its own object.
    uint64_t offset_ = 0;
    uint64_t failAfter_;
    bool zeros_;
};

// The alias must be a valid 8.3 name, since the result is dereferenced without a check.
ShortName Name(const char* alias) { return *SplitShortName(alias); }

// Splits sectors into directory entries, 16 of 32 bytes in each. It reads the image in memory, so
// a test can look at entries before the volume is finished.
std::vector<std::array<uint8_t, 32>> Entries(const FatVolume& v, uint32_t sector, uint32_t count)
{
    std::vector<std::array<uint8_t, 32>> entries(count * 16);
    std::vector<uint8_t> bytes(count * 512);
    v.Image().Read(sector, count, bytes.data());
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::memcpy(entries[i].data(), bytes.data() + i * 32, 32);
    return entries;
}

class VolumeEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = test::MissingFatTools();
        if (!missing.empty())
            FAIL() << missing;
    }

    // Finishes the volume, checks it with fsck.fat and writes the unit file for mtools.
    fs::path Judge(VolumeBuilder& builder)
    {
        // Ends the building: the tools judge the finished image, so a test adds its entries before
        // calling Judge.
        builder.Finish();
        const test::ToolRun fsck = test::CheckWithFsck(builder, temp_.Path());
        EXPECT_EQ(fsck.ExitCode, 0) << fsck.Output;
        const fs::path unit = temp_.Path() / "unit.img";
        test::WriteUnitFile(builder, unit);
        return unit;
    }

    std::string ReadBack(const fs::path& unit, const std::string& dosPath)
    {
        const fs::path out = temp_.Path() / "readback";
        // Without this a failed mcopy could leave the previous file to be compared.
        fs::remove(out);
        const test::ToolRun run = test::RunTool({"mcopy", "-n", "-i", test::MtoolsImage(unit), "::" + dosPath, out.string()});
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return test::ReadFile(out);
    }

    test::TempFolder temp_;
};

// Units where the cluster estimate N runs past the data area (FAT12, FAT16 with small
// clusters): allocation must still end at the last cluster that exists.
TEST_F(VolumeEntries, AFileTakingEveryClusterFitsAndOneClusterMoreDoesNot)
{
    for (uint32_t sectors : {2016u, 32'768u}) {
        SCOPED_TRACE(sectors);
        {
            auto builder = VolumeBuilder::Create(sectors, "FULL");
            FatVolume& v = builder->Volume();
            // The size in bytes of the whole data area, worked out in 64 bits and narrowed only
            // for the call.
            const uint64_t all = uint64_t(v.Layout().DataClusters) * v.SectorsPerCluster() * 512;
            PatternContent content;
            ASSERT_EQ(v.AddEntry(Name("ALL.BIN"), u"all.bin", {}, kAttrArchive, &content, uint32_t(all)),
                      AddEntryResult::Added);
            // With no cluster free the search answers with the end-of-chain mark, so callers must
            // test for that before using the number.
            EXPECT_EQ(v.FindFreeCluster(1), v.EndOfChainMark());
            const fs::path unit = Judge(*builder);
            EXPECT_EQ(ReadBack(unit, "/all.bin"), PatternContent::Bytes(all));
            const test::ToolRun mdir = test::RunTool({"mdir", "-i", test::MtoolsImage(unit), "::"});
            // The leading space matters: without it a count such as 10 would match too.
            EXPECT_NE(mdir.Output.find(" 0 bytes free"), std::string::npos) << mdir.Output;
        }
        {
            auto builder = VolumeBuilder::Create(sectors, "FULL");
            FatVolume& v = builder->Volume();
            const uint64_t more = (uint64_t(v.Layout().DataClusters) + 1) * v.SectorsPerCluster() * 512;
            PatternContent content;
            EXPECT_EQ(v.AddEntry(Name("MORE.BIN"), u"more.bin", {}, kAttrArchive, &content, uint32_t(more)),
                      AddEntryResult::VolumeFull);
            // Nothing of it stays: the clusters are free again and a small file fits.
            EXPECT_EQ(v.FindFreeCluster(1), 2u + (v.Type() == FatType::Fat32 ? 1u : 0u));
            PatternContent small;
            ASSERT_EQ(v.AddEntry(Name("SMALL.BIN"), u"small.bin", {}, kAttrArchive, &small, 1000),
                      AddEntryResult::Added);
            const fs::path unit = Judge(*builder);
            EXPECT_EQ(ReadBack(unit, "/small.bin"), PatternContent::Bytes(1000));
            const test::ToolRun mdir = test::RunTool({"mdir", "-i", test::MtoolsImage(unit), "::"});
            EXPECT_EQ(mdir.Output.find("more"), std::string::npos) << mdir.Output;
        }
    }
}

TEST_F(VolumeEntries, AReadFailureMidFileLeavesNoEntryAndNoClusters)
{
    auto builder = VolumeBuilder::Create(100'000, "READ");
    FatVolume& v = builder->Volume();
    // Fails a quarter of the way through the 200,000 bytes, when clusters already have to be given
    // back.
    PatternContent failing(50'000);
    EXPECT_EQ(v.AddEntry(Name("BROKEN~1.BIN"), u"broken file.bin", {}, kAttrArchive, &failing, 200'000),
              AddEntryResult::ReadFailed);
    // Cluster 2, the first of all, is free again, and the alias below can be used again too.
    EXPECT_EQ(v.FindFreeCluster(1), 2u);
    EXPECT_FALSE(v.ShortNameExists(Name("BROKEN~1.BIN")));
    PatternContent good;
    ASSERT_EQ(v.AddEntry(Name("GOOD.BIN"), u"good.bin", {}, kAttrArchive, &good, 70'000), AddEntryResult::Added);
    const fs::path unit = Judge(*builder);
    EXPECT_EQ(ReadBack(unit, "/good.bin"), PatternContent::Bytes(70'000));
}

// Checks the check: an exit code of 0 in the other tests means something only if fsck.fat objects
// to a damaged volume.
TEST_F(VolumeEntries, TheJudgeRejectsABrokenChain)
{
    auto builder = VolumeBuilder::Create(100'000, "");
    FatVolume& v = builder->Volume();
    PatternContent content;
    // 10,000 bytes take five clusters of 2 KB, numbers 2 to 6, so clearing entry 3 cuts the chain
    // after its first link.
    ASSERT_EQ(v.AddEntry(Name("A.BIN"), u"a.bin", {}, kAttrArchive, &content, 10'000), AddEntryResult::Added);
    v.SetFatEntry(3, 0);  // the file's second cluster marked free
    builder->Finish();
    const test::ToolRun fsck = test::CheckWithFsck(*builder, temp_.Path());
    EXPECT_NE(fsck.ExitCode, 0) << fsck.Output;
}

TEST_F(VolumeEntries, FoldersGetDotEntriesAndEmptyFilesNoCluster)
{
    auto builder = VolumeBuilder::Create(100'000, "DIRS");
    FatVolume& v = builder->Volume();
    ASSERT_EQ(v.AddEntry(Name("EMPTY.TXT"), u"empty.txt", {}, kAttrArchive, nullptr, 0), AddEntryResult::Added);
    EXPECT_EQ(v.FindFreeCluster(1), 2u);  // the empty file took none
    ASSERT_EQ(v.AddEntry(Name("TOP"), u"top", {}, kAttrDirectory, nullptr, 0), AddEntryResult::Added);
    EXPECT_EQ(v.FindFreeCluster(1), 3u);  // the folder took one
    // ChangeDirectory takes the 11 characters as stored in an entry, name padded to 8 and
    // extension to 3, without a dot. A name that is not found leaves the current folder as it was.
    EXPECT_FALSE(v.ChangeDirectory("NOPE       "));
    EXPECT_EQ(v.CurrentDirCluster(), 0u);
    // Cluster 0 stands for the root here; top got cluster 2 and inner will get 3.
    ASSERT_TRUE(v.ChangeDirectory("TOP        "));
    EXPECT_EQ(v.CurrentDirCluster(), 2u);
    ASSERT_EQ(v.AddEntry(Name("INNER"), u"inner", {}, kAttrDirectory, nullptr, 0), AddEntryResult::Added);
    ASSERT_TRUE(v.ChangeDirectory("INNER      "));
    EXPECT_EQ(v.CurrentDirCluster(), 3u);
    // Going up relies on the ".." entry of each folder, so these steps also test the parent
    // clusters written there.
    ASSERT_TRUE(v.ChangeDirectory(".."));
    EXPECT_EQ(v.CurrentDirCluster(), 2u);
    ASSERT_TRUE(v.ChangeDirectory(".."));
    EXPECT_EQ(v.CurrentDirCluster(), 0u);

    const auto root = Entries(v, v.RootDirectorySector(), 1);
    // label, then long-name + short entry of empty.txt, then of top
    EXPECT_EQ(root[2][11], kAttrArchive);
    // An empty file has first cluster 0 and, in the four bytes at offset 28, size 0.
    EXPECT_EQ(EntryFirstCluster(root[2].data()), 0u);
    EXPECT_EQ(Get32(root[2].data() + 28), 0u);
    const auto top = Entries(v, v.ClusterToSector(2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(top[0].data()), 11), ".          ");
    EXPECT_EQ(EntryFirstCluster(top[0].data()), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(top[1].data()), 11), "..         ");
    EXPECT_EQ(EntryFirstCluster(top[1].data()), 0u);  // the root
    EXPECT_EQ(top[1][11], kAttrDirectory);
    const auto inner = Entries(v, v.ClusterToSector(3), 1);
    EXPECT_EQ(EntryFirstCluster(inner[1].data()), 2u);  // its parent, top

    // A name is there only once per folder.
    EXPECT_EQ(v.AddEntry(Name("TOP"), u"TOP", {}, kAttrDirectory, nullptr, 0), AddEntryResult::NameExists);
    const fs::path unit = Judge(*builder);
    const test::ToolRun mdir = test::RunTool({"mdir", "-/", "-i", test::MtoolsImage(unit), "::"});
    EXPECT_EQ(mdir.ExitCode, 0) << mdir.Output;
    EXPECT_NE(mdir.Output.find("::/top/inner"), std::string::npos) << mdir.Output;
}

TEST_F(VolumeEntries, Fat32EntriesAboveCluster65535CarryTheHighWord)
{
    auto builder = VolumeBuilder::Create(4'194'304, "HIGH");
    FatVolume& v = builder->Volume();
    ASSERT_EQ(v.SectorsPerCluster(), 8u);
    // Clusters 3 .. 65,538 for a file of zeros, then the next file starts at 65,539.
    PatternContent zeros(UINT64_MAX, true);
    // 65,536 clusters of 4,096 bytes are 256 MB, which still fits the 32-bit size. Zeros are
    // enough, as this file only has to push the next one past cluster 65,535.
    ASSERT_EQ(v.AddEntry(Name("ZEROS.BIN"), u"zeros.bin", {}, kAttrArchive, &zeros, 65'536u * 4096),
              AddEntryResult::Added);
    PatternContent content;
    ASSERT_EQ(v.AddEntry(Name("HIGH.BIN"), u"high.bin", {}, kAttrArchive, &content, 5000), AddEntryResult::Added);
    const auto root = Entries(v, v.ClusterToSector(2), 1);
    const auto& high = root[4];  // label, zeros.bin (2), high.bin (long name, short)
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(high.data()), 11), "HIGH    BIN");
    // 65,539 is 1 * 65,536 + 3, so the high word at offset 20 holds 1 and the low word 3.
    EXPECT_EQ(Get16(high.data() + 20), 1u);
    EXPECT_EQ(EntryFirstCluster(high.data()), 65'539u);
    const fs::path unit = Judge(*builder);
    // A reader that lost the high word would start at cluster 3, inside zeros.bin, and get zeros
    // instead of the pattern.
    EXPECT_EQ(ReadBack(unit, "/high.bin"), PatternContent::Bytes(5000));
}

} // namespace
} // namespace velmira
