// Folder trees copied into volumes, read back with mtools (mcopy -s -m) and compared file
// by file: names, bytes and time stamps; every volume checked by fsck.fat.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "disk/fat_tools.h"
#include "disk/volume_builder.h"

namespace velmira {
namespace {

namespace fs = std::filesystem;

// Equality covers all three fields, so two trees match only when kinds, bytes and times agree.
// Snapshot leaves Mtime at 0 for folders, which keeps folder times out of the comparison.
struct Node {
    bool Folder = false;
    std::string Bytes;
    std::time_t Mtime = 0;
    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

// gtest prints mismatching trees through this. It shows the size and not the bytes, so two files
// of equal size and time look alike here even when their contents differ.
std::ostream& operator<<(std::ostream& out, const Node& n)
{
    return out << (n.Folder ? "folder" : "file of " + std::to_string(n.Bytes.size()) + " bytes") << " @" << n.Mtime;
}

// Regular files and folders under root (links and special files left out); file times
// as FAT keeps them: local time in 2-second steps, nothing before 1980-01-01 00:00.
Tree Snapshot(const fs::path& root, bool asFat)
{
    Tree tree;
    // The iterator does not follow links to folders by default, so the looping links made in the
    // link test cannot trap this walk.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        // lstat sees a link as a link, where stat would report its target and let it through the
        // filter below. The zeroed struct means a failed call leaves mode 0, and the entry is
        // skipped.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        Node node;
        node.Folder = S_ISDIR(st.st_mode);
        if (!node.Folder) {
            node.Bytes = test::ReadFile(it->path());
            node.Mtime = st.st_mtime;
            if (asFat) {
                std::tm tm{};
                localtime_r(&node.Mtime, &tm);
                // tm_year counts from 1900, so 80 is 1980. The 1975 stamp of old.txt becomes
                // midnight on 1 January 1980.
                if (tm.tm_year < 80)
                    tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, -1, 0, nullptr};
                // FAT has no odd seconds: 10:20:31 is expected back as 10:20:30.
                tm.tm_sec -= tm.tm_sec % 2;
                // -1 makes mktime work out daylight saving itself; a fixed value could move the
                // time by an hour.
                tm.tm_isdst = -1;
                node.Mtime = std::mktime(&tm);
            }
        }
        // Keys are paths relative to root, such as "sub/README.TXT", so a source tree and an
        // extracted one compare equal wherever they lie.
        tree[rel.string()] = node;
    }
    return tree;
}

// Takes local time with month and day counted from 1. The ASSERT ends only this helper: a failed
// call marks the test as failed, but its body goes on.
void SetMtime(const fs::path& path, int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// "F007.TXT": a name that is its own 8.3 alias.
std::string StrName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    return name;
}

// i * 31 repeats every 256 bytes, so i / 512 is added to make neighbouring sectors differ and a
// misplaced one show up. With seed 1, byte 0 is 1, byte 1 is 32 and byte 512 is 2.
std::string Bytes(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = char(seed + i * 31 + i / 512);
    return s;
}

// A test fills src_, calls Copy, then compares Extract with a Snapshot of src_ adjusted for what
// should differ. Copy must come before Extract and Mdir, because it sets unit_ and writes the file
// they read.
class FolderCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = test::MissingFatTools();
        if (!missing.empty())
            FAIL() << missing;
        fs::create_directories(src_);
    }

    // Copies src_ into a new volume of `sectors`; checks it with fsck.fat.
    std::unique_ptr<VolumeBuilder> Copy(uint32_t sectors, bool expectSuccess)
    {
        auto builder = VolumeBuilder::Create(sectors, "COPY");
        // The sink stays in the returned builder and still adds to log_ when a test walks the
        // image later. log_ is not cleared between two copies in one test.
        builder->SetLogSink([this](const std::string& line) { log_ += line; });
        // EXPECT and not ASSERT: a copy that is meant to fail still has to leave a volume that
        // passes fsck.fat below.
        EXPECT_EQ(builder->CopyFolder(src_), expectSuccess) << log_;
        builder->Finish();
        const test::ToolRun fsck = test::CheckWithFsck(*builder, temp_.Path());
        EXPECT_EQ(fsck.ExitCode, 0) << fsck.Output;
        // The unit file is written here, so later changes to src_ do not reach what Extract reads.
        unit_ = temp_.Path() / "unit.img";
        test::WriteUnitFile(*builder, unit_);
        return builder;
    }

    // Everything on the volume, extracted with mcopy.
    Tree Extract()
    {
        const fs::path out = temp_.Path() / "out";
        // A test may extract twice; files left from the first volume would otherwise turn up in
        // the second tree.
        fs::remove_all(out);
        fs::create_directories(out);
        // -s takes sub-folders, -m keeps the time stamps, -n overwrites without asking and -Q
        // stops at the first failed file, so a partial extraction shows in the exit code.
        const test::ToolRun run =
            test::RunTool({"mcopy", "-s", "-m", "-n", "-Q", "-i", test::MtoolsImage(unit_), "::*", out.string() + "/"});
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        // Times are taken unrounded: the volume must already hold the values that Snapshot(src_,
        // true) predicts.
        return Snapshot(out, false);
    }

    test::ToolRun Mdir(const std::string& dosPath)
    {
        return test::RunTool({"mdir", "-i", test::MtoolsImage(unit_), "::" + dosPath});
    }

    // Must stay declared before src_, whose initializer calls temp_.Path(); members are
    // initialized in declaration order.
    test::TempFolder temp_;
    fs::path src_ = temp_.Path() / "src";
    fs::path unit_;
    std::string log_;
};

// The parameter is the unit's size in sectors, which decides the FAT width.
class FolderCopyWidths : public FolderCopy, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FolderCopyWidths, LongUnicodeCaseTwinEmptyAndDeepNamesComeBackIntact)
{
    test::WriteFile(src_ / "Long file name with spaces.txt", "long\n");
    test::WriteFile(src_ / "README.TXT", "upper");
    test::WriteFile(src_ / "Readme.txt", "mixed");
    test::WriteFile(src_ / "readme.txt", "lower");
    test::WriteFile(src_ / "Übergröße 日本語 Кириллица.txt", "unicode");
    // One long-name entry holds 13 characters, so this name fills one exactly and the next, with
    // 14, needs a second.
    test::WriteFile(src_ / "exactly13char", "13");
    test::WriteFile(src_ / "fourteen_chars", "14");
    test::WriteFile(src_ / ".hidden", "dot");
    test::WriteFile(src_ / "a.b.c.txt", "dots");
    test::WriteFile(src_ / "empty.dat", "");
    test::WriteFile(src_ / "one.bin", "1");
    test::WriteFile(src_ / "sector.bin", Bytes(512, 1));
    // One byte more than a sector, so the last sector holds a single byte of the file.
    test::WriteFile(src_ / "sector+1.bin", Bytes(513, 2));
    // With 4 KB clusters this takes 18: 17 full ones hold 69,632 bytes and the last holds 369.
    test::WriteFile(src_ / "several clusters.bin", Bytes(70'001, 3));
    fs::create_directories(src_ / "empty folder");
    fs::path deep = src_;
    for (int level = 1; level <= 12; ++level)
        deep /= "level " + std::to_string(level);
    test::WriteFile(deep / "leaf.txt", "deep");
    test::WriteFile(src_ / "sub" / "Übergröße.txt", "sub unicode");
    test::WriteFile(src_ / "sub" / "README.TXT", "in sub");
    test::WriteFile(src_ / "old.txt", "before 1980");
    SetMtime(src_ / "old.txt", 1975, 3, 4, 5, 6, 7);
    test::WriteFile(src_ / "times.txt", "odd second");
    SetMtime(src_ / "times.txt", 2021, 6, 15, 10, 20, 31);
    test::WriteFile(src_ / "read only.txt", "ro");
    // With no write bit left the file should get FAT's read-only attribute, which mattrib shows as
    // R below.
    fs::permissions(src_ / "read only.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    test::WriteFile(src_ / "what? a*b.txt", "not for FAT readers");

    auto builder = Copy(GetParam(), true);
    EXPECT_EQ(builder->CopyError(), 0);
    EXPECT_EQ(log_, "");
    Tree expected = Snapshot(src_, true);
    // Characters FAT forbids are expected to come back as underscores, so the entry moves to the
    // new name with its bytes and time unchanged.
    expected["what_ a_b.txt"] = expected.at("what? a*b.txt");
    expected.erase("what? a*b.txt");
    EXPECT_EQ(Extract(), expected);

    const test::ToolRun mdir = Mdir("/");
    // The three names differing only in case need three different aliases. Which file gets which
    // is not checked; the tree comparison above already ties each long name to its bytes.
    EXPECT_NE(mdir.Output.find("README   TXT"), std::string::npos) << mdir.Output;
    EXPECT_NE(mdir.Output.find("README~1 TXT"), std::string::npos) << mdir.Output;
    EXPECT_NE(mdir.Output.find("README~2 TXT"), std::string::npos) << mdir.Output;
    const test::ToolRun attrib = test::RunTool({"mattrib", "-i", test::MtoolsImage(unit_), "::/read only.txt", "::/one.bin"});
    EXPECT_NE(attrib.Output.find("  A    R     ::/read only.txt"), std::string::npos) << attrib.Output;
    EXPECT_NE(attrib.Output.find("  A          ::/one.bin"), std::string::npos) << attrib.Output;
}

// One size for each width: 20,000 is below 32,768, 100,000 lies between the limits, and 4,194,304
// is itself the first size named Fat32.
INSTANTIATE_TEST_SUITE_P(Widths, FolderCopyWidths, ::testing::Values(20'000u, 100'000u, 4'194'304u),
                         [](const ::testing::TestParamInfo<uint32_t>& p) {
                             return p.param < 32'768 ? "Fat12" : p.param < 4'194'304 ? "Fat16" : "Fat32";
                         });

TEST_F(FolderCopy, LinksInsideTheTreeAreCopiedAsTheirTargetsAndTheRestSkipped)
{
    test::WriteFile(src_ / "data" / "file.txt", "target");
    fs::create_symlink("data/file.txt", src_ / "file link.txt");
    fs::create_symlink("data", src_ / "folder link");
    fs::create_symlink("/etc/hostname", src_ / "outside");
    // Both this link and "self" lead to a folder they lie in: "../" is src_ and "." is data.
    // Following either would never end.
    fs::create_symlink("../", src_ / "data" / "up");
    fs::create_symlink(".", src_ / "data" / "self");
    fs::create_symlink("missing.txt", src_ / "dangling");
    test::WriteFile(temp_.Path() / "elsewhere" / "secret.txt", "secret");
    fs::create_symlink("../elsewhere", src_ / "escape");
    // Reading a pipe nobody writes to would block, so the copy has to recognise it by its type.
    ASSERT_EQ(::mkfifo((src_ / "pipe").c_str(), 0644), 0);

    auto builder = Copy(100'000, true);
    // Snapshot leaves out links and the pipe, so the two links that should be followed are added
    // by hand. "folder link" holds only file.txt: up and self must be skipped when reached through
    // the link too.
    Tree expected = Snapshot(src_, true);
    expected["file link.txt"] = expected["data/file.txt"];
    expected["folder link"] = Node{true, "", 0};
    expected["folder link/file.txt"] = expected["data/file.txt"];
    EXPECT_EQ(Extract(), expected);
    for (const char* skipped : {"   Skipped outside: link to a place outside the copied folder\r\n",
                                "   Skipped escape: link to a place outside the copied folder\r\n",
                                "   Skipped dangling: link whose target is missing\r\n",
                                "   Skipped data/up: link back to a folder that contains it\r\n",
                                "   Skipped data/self: link back to a folder that contains it\r\n",
                                "   Skipped pipe: not a regular file or folder\r\n"}) {
        EXPECT_NE(log_.find(skipped), std::string::npos) << skipped << "\nin:\n" << log_;
    }
}

TEST_F(FolderCopy, AFat16RootTakesEntriesUpToItsSlotsAndTheRestFailWith36)
{
    // Each file takes two slots (long name and short entry), the label one: 255 fit.
    for (int i = 0; i < 300; ++i)
        test::WriteFile(src_ / StrName(i), "file " + std::to_string(i));
    auto builder = Copy(100'000, false);
    EXPECT_EQ(builder->CopyError(), kCopyErrorAddEntry);
    const Tree back = Extract();
    // The label and 255 files use 1 + 2 * 255 = 511 of the 512 slots. The one left is too few for
    // another file's two.
    EXPECT_EQ(back.size(), 255u);
    EXPECT_EQ(back.at(StrName(254)).Bytes, "file 254");
    // F254 is in and F255 is out, so the files must be taken in name order. The message for F299
    // shows that the copy went on after the first failure.
    EXPECT_EQ(back.count(StrName(255)), 0u);
    EXPECT_NE(log_.find("   ### Err: Copy error 36: " + StrName(299) + ": the folder on the disk is full\r\n"),
              std::string::npos)
        << log_;
}

TEST_F(FolderCopy, AFolderWhoseRootEntryLiesBeyondTheFirstClusterIsStillEntered)
{
    // Counting slots from 0, the label is 0 and the files take 1 to 480, which puts the folder's
    // two entries right after them.
    for (int i = 0; i < 240; ++i)
        test::WriteFile(src_ / StrName(i), "x");
    test::WriteFile(src_ / "zz folder" / "inner.txt", "inside");
    auto builder = Copy(100'000, true);
    // Slots 481 and 482 of the root, well past the 64 entries of one 2 KB cluster.
    ASSERT_EQ(builder->Volume().SectorsPerCluster(), 4u);
    EXPECT_EQ(Extract(), Snapshot(src_, true));
}

TEST_F(FolderCopy, FullSubFoldersAndTheFat32RootGrowByClusters)
{
    // 2 KB clusters hold 64 entries, 4 KB ones 128: each file takes two, so the sub-folder
    // needs some 63 clusters and the FAT32 root 10.
    for (int i = 0; i < 2000; ++i)
        test::WriteFile(src_ / "many" / ("file " + std::to_string(i) + ".txt"), "sub " + std::to_string(i));
    // Together with the label and the two entries of "many" the root holds 1,203 entries; at 128
    // per cluster that is 10 clusters.
    for (int i = 0; i < 600; ++i)
        test::WriteFile(src_ / ("root " + std::to_string(i) + ".txt"), "root " + std::to_string(i));
    auto builder = Copy(4'194'304, true);
    ASSERT_EQ(builder->Volume().Type(), FatType::Fat32);
    EXPECT_EQ(builder->CopyError(), 0) << log_;
    EXPECT_EQ(Extract(), Snapshot(src_, true));
}

TEST_F(FolderCopy, AFat16SubFolderGrowsWhileTheDiskHasRoom)
{
    // 400 entries for the files and the two dot entries need 7 clusters of 64, so the folder has
    // to grow several times.
    for (int i = 0; i < 200; ++i)
        test::WriteFile(src_ / "many" / StrName(i), "y" + std::to_string(i));
    auto builder = Copy(100'000, true);
    ASSERT_EQ(builder->Volume().Type(), FatType::Fat16);
    EXPECT_EQ(Extract(), Snapshot(src_, true));

    // On a full disk the folder cannot grow: its empty files that fit in its one cluster
    // are copied, the rest fail with 36.
    fs::remove_all(src_);
    // Leaves exactly one cluster, which "many" takes. The name starts with 0 so that the file is
    // copied before the folder. The layout comes from the first builder, so this has to run before
    // builder is replaced.
    test::WriteFile(src_ / "0 fill.bin", Bytes(size_t{builder->Volume().Layout().DataClusters - 1} * 2048, 1));
    for (int i = 0; i < 40; ++i)
        test::WriteFile(src_ / "many" / StrName(i), "");
    builder = Copy(100'000, false);
    EXPECT_EQ(builder->CopyError(), kCopyErrorAddEntry);
    // The file and the folder make 2. The folder's cluster has 64 entries, less two dot entries,
    // so 62 / 2 = 31 empty files fit, F000 to F030, and F031 is the first to fail.
    EXPECT_EQ(Extract().size(), 2u + 31u);
    EXPECT_NE(log_.find("   ### Err: Copy error 36: many/" + StrName(31) + ": the disk is full\r\n"), std::string::npos)
        << log_;
}

TEST_F(FolderCopy, FilesLargerThanTheFreeSpaceOrThanFatAllowsFailAndLeaveNothingBehind)
{
    test::WriteFile(src_ / "a.bin", Bytes(100'000, 4));
    test::WriteFile(src_ / "b too big.bin", Bytes(2'000'000, 5));
    test::WriteFile(src_ / "c.bin", Bytes(50'000, 6));
    // Taken before the 5 GB file exists, since Snapshot reads whole files into memory.
    Tree expected = Snapshot(src_, true);
    expected.erase("b too big.bin");
    {
        // Sparse: 5 GB on the PC, nothing on this disk.
        const int fd = ::open((src_ / "0 huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 5 << 30 does not fit in an int.
        ASSERT_EQ(::ftruncate(fd, off_t(5) << 30), 0);
        ::close(fd);
    }
    // The last file copied succeeds: the failures before it still make the copy fail.
    auto builder = Copy(2016, false);  // about 950 KB of clusters
    EXPECT_EQ(builder->CopyError(), kCopyErrorAddEntry);
    EXPECT_EQ(Extract(), expected);
    EXPECT_NE(log_.find("   ### Err: Copy error 36: b too big.bin: the disk is full\r\n"), std::string::npos) << log_;
    EXPECT_NE(log_.find("   ### Err: Copy error 36: 0 huge.bin: larger than a FAT file can be (4 GB - 1)\r\n"),
              std::string::npos)
        << log_;
}

TEST_F(FolderCopy, AFolderThatFillsEveryDataClusterFits)
{
    // 20,160 sectors: FAT12 with 2,506 clusters of 4 KB. Two files take every cluster; one
    // byte more does not fit.
    const uint32_t sectors = 20'160;
    const uint32_t clusterBytes = 8 * 512;
    // Repeats the builder's sizing: whole units of 2,016 sectors, less the 63 in front of the
    // partition, here 20,160 - 63 = 20,097.
    const FatLayout layout = ComputeFatLayout(FatType::Fat12, sectors / 2016 * 2016 - 63);
    ASSERT_EQ(layout.SectorsPerCluster * 512, clusterBytes);
    // 2,505 of the 2,506 clusters, or 10,260,480 bytes; b.bin takes the last one.
    const std::size_t firstBytes = std::size_t{layout.DataClusters - 1} * clusterBytes;
    test::WriteFile(src_ / "a.bin", Bytes(firstBytes, 7));
    test::WriteFile(src_ / "b.bin", Bytes(clusterBytes, 8));
    auto builder = Copy(sectors, true);
    EXPECT_EQ(builder->CopyError(), 0) << log_;
    EXPECT_EQ(Extract(), Snapshot(src_, true));

    // 4,097 bytes need two clusters where one is left.
    test::WriteFile(src_ / "b.bin", Bytes(clusterBytes + 1, 8));
    builder = Copy(sectors, false);
    EXPECT_EQ(builder->CopyError(), kCopyErrorAddEntry);
}

TEST_F(FolderCopy, FileBytesStayOnThePcUntilTheImageIsWalked)
{
    const std::string big = Bytes(48u << 20, 9);
    test::WriteFile(src_ / "big.bin", big);
    test::WriteFile(src_ / "sub" / "small.txt", "small");
    auto builder = Copy(4'194'304, true);
    // The FAT area and the directories only: a few chunks, not the 48 MB.
    EXPECT_LT(builder->Volume().Image().ResidentBytes(), 16u << 20);
    EXPECT_EQ(Extract(), Snapshot(src_, true));

    // A copied file that shrinks before the unit is written fails the walk with 37.
    fs::resize_file(src_ / "big.bin", 1000);
    // The callback accepts every run, so a false result comes from the failed read and not from
    // the caller stopping.
    EXPECT_FALSE(builder->ForEachRun(128, [](uint32_t, uint32_t, const uint8_t*) { return true; }));
    EXPECT_EQ(builder->CopyError(), kCopyErrorRead);
    // This message names the resolved path on the PC, unlike the copy messages with paths relative
    // to src_. canonical needs the file to exist, so it must not be removed before this.
    EXPECT_NE(log_.find("   ### Err: Copy error 37: " + (fs::canonical(src_) / "big.bin").string() +
                        ": the file got shorter\r\n"),
              std::string::npos)
        << log_;
}

TEST_F(FolderCopy, AMissingFolderCopiesNothing)
{
    src_ = temp_.Path() / "no such folder";
    auto builder = Copy(100'000, false);
    // CopyFolder returns false here while the error code stays 0, so the code alone does not tell
    // whether a copy worked.
    EXPECT_EQ(builder->CopyError(), 0);
    EXPECT_NE(log_.find("   ### Err: Copy folder " + src_.string() + " not found\r\n"), std::string::npos) << log_;
    EXPECT_NE(Mdir("/").Output.find("No files"), std::string::npos);
}

} // namespace
} // namespace velmira
