// Disk files keep a whole disk and refuse damaged ones without crashing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "device/scsi_commands.h"
#include "platform/log_format.h"
#include "sim_fixture.h"
#include "station_side.h"
#include "sim/binary_io.h"
#include "sim/sim_folder.h"
#include "support/temp_dir.h"

namespace velmira::sim::test {
namespace {

// Fixture for the disk file tests. Used() fills a disk on port 1 through bus commands, and the
// tests then save, load and damage its file in a temporary folder.
class DiskFileTest : public SimFixture {
protected:
    // A disk with something in every part of its state.
    std::shared_ptr<SimDisk> Used()
    {
        SimDiskModel m;
        m.chipId = {0xEC, 0xD3, 0x14, 0x25, 0x64};
        m.firmwareByte = 0xA6;
        m.seed = 42;
        m.faults.factoryBadPermille = 10;
        m.logicalSectors = 65536;
        // The handle is kept in the fixture as well, because Used() returns only the disk and a
        // later test still has to send it a write.
        const DeviceHandle h = usedHandle = PlugModel(1, m);
        std::vector<uint8_t> page(2560);
        for (std::size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<uint8_t>(i ^ 0x5A);
        // This chip is addressed with 512 sectors per block and 4 per page, so sector 2 * 512 + 8
        // is block 2, page 2. The 2560 bytes are 2048 of data and one 512-byte spare block.
        EXPECT_EQ(SendOut(h, SectorCdb(0x09, true, 4, 2 * 512 + 8), page), 1);
        // Leaves block 5 with an erase count of 1, which the reload test looks for.
        EXPECT_EQ(SendNone(h, EraseCdb(5 * 512)), 1);
        std::vector<uint8_t> pattern(1536, 0x3C);
        EXPECT_TRUE(UploadPattern(h, pattern));
        auto program = RoutinePage("routine-program-a6.bin", 2048);
        PutTestPages(program, {0, 1});
        // The routine programs block 9, given as page 9 * 128. The reload test expects that block
        // to scan as holding data.
        EXPECT_EQ(SendOut(h, TestCdb(0, 0, 9 * 128, 128, 2, 0, 1), program), 1);
        std::vector<uint8_t> sectors(4 * 512, 0xC3);
        EXPECT_TRUE(Write10(h, 1000, 4, sectors.data()));
        std::vector<uint8_t> info(2048, 0);
        std::memcpy(info.data(), "USBC", 4);
        EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x1C}, info), 1);
        EXPECT_TRUE(ReportSlotStatus(h, 0x43));
        EXPECT_TRUE(MarkDiskFinished(h));
        // The shared pointer keeps the disk alive after it is unplugged, so a test can compare it
        // with a loaded copy.
        return bus_->DiskAt(1);
    }
    velmira::test::TempDir dir;
    DeviceHandle usedHandle = kNoDevice;
};

TEST_F(DiskFileTest, ADiskComesBackAsItWasSaved)
{
    auto disk = Used();
    const auto file = dir / "disk.vsd";
    std::string error;
    ASSERT_TRUE(disk->Save(file, &error)) << error;
    auto back = SimDisk::Load(file, &error);
    ASSERT_NE(back, nullptr) << error;
    // The loaded disk takes over port 1, so the original leaves the bus first. It stays reachable
    // through the pointer.
    bus_->Unplug(1);
    const DeviceHandle h = bus_->Plug(1, back);

    EXPECT_EQ(back->Model().seed, 42u);
    EXPECT_EQ(back->Led(), LedState::Pass);
    EXPECT_EQ(back->ModeByte(), 3);
    EXPECT_EQ(back->LogicalSectors(), 65536u);
    // The counts are compared before any command goes to the loaded disk, while they can still be
    // equal.
    EXPECT_EQ(back->CommandCount(), disk->CommandCount());
    std::vector<uint8_t> a(2560), b(2560);
    ASSERT_EQ(SendIn(h, SectorCdb(0x0A, true, 4, 2 * 512 + 8), a), 1);
    // The original is read straight from its flash array at block 2, page 2, 4 sectors from sector
    // 0, so no command is sent to it. No spare buffer is passed, which is why only 2048 of the
    // 2560 bytes are compared below.
    disk->WithNand([&](NandArray& n) { n.Read(2, 2, 0, 4, b.data(), nullptr); });
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), 2048));
    std::vector<uint8_t> sectors(2048);
    ASSERT_TRUE(Read10(h, 1000, 4, sectors.data()));
    EXPECT_EQ(sectors, std::vector<uint8_t>(2048, 0xC3));
    std::vector<uint8_t> info(2048);
    ASSERT_EQ(SendIn(h, Cdb{0xFF, 0x1B}, info), 1);
    EXPECT_EQ(0, std::memcmp(info.data(), "USBC", 4));
    back->WithNand([&](NandArray& n) {
        EXPECT_EQ(n.EraseCount(5), 1u);
        EXPECT_EQ(n.ScanStatus(9), 0x55);
        EXPECT_LT(n.ErrorCount(9, 0), kUnreadableCount);
        // Both flash arrays are open at once here, so the scan status of all 4096 blocks can be
        // compared pair by pair, factory bad blocks included.
        disk->WithNand([&](NandArray& old) {
            for (uint32_t blk = 0; blk < 4096; ++blk)
                ASSERT_EQ(n.ScanStatus(blk), old.ScanStatus(blk)) << blk;
        });
    });
    // A disk loaded and saved again gives the same bytes.
    auto untouched = SimDisk::Load(file, &error);
    ASSERT_NE(untouched, nullptr) << error;
    // A fresh load is saved here because the first loaded disk has run commands since, and its
    // state no longer has to match the file.
    ASSERT_TRUE(untouched->Save(dir / "again.vsd", &error));
    EXPECT_EQ(velmira::test::TempDir::Read(dir / "again.vsd"), velmira::test::TempDir::Read(file));
}

// Every disk file ends its sections with the standard CRC-32: files written by any
// version of the simulator stay readable.
TEST(DiskFileChecksum, IsTheStandardCrc32AndChains)
{
    const std::string text = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // 0xCBF43926 is the well-known CRC-32 check value for the text "123456789".
    EXPECT_EQ(Crc32(0, bytes, text.size()), 0xCBF43926u);
    // The result for the first 4 bytes is passed in as the start value for the other 5, and must
    // give the same sum as one call over all 9.
    EXPECT_EQ(Crc32(Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, bytes, 0), 0u);
}

TEST_F(DiskFileTest, DamagedFilesAreRefusedWithAReason)
{
    // A well-filled disk is used so that the cuts and flips below fall into many kinds of content.
    auto disk = Used();
    const auto file = dir / "disk.vsd";
    std::string error;
    ASSERT_TRUE(disk->Save(file, &error)) << error;
    const std::string bytes = velmira::test::TempDir::Read(file);

    // Cut short anywhere.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 300) {
        // The step of 1 + size / 300 gives at most 300 cuts whatever the file size. For 300000
        // bytes it is 1001, so the lengths run 0, 1001, 2002 and so on. The first cut is an empty
        // file, and the full length is never reached.
        const auto p = dir.Write("cut.vsd", std::string_view(bytes).substr(0, cut));
        EXPECT_EQ(SimDisk::Load(p, &error), nullptr) << cut;
        EXPECT_FALSE(error.empty());
    }
    // One byte changed anywhere.
    for (std::size_t at = 0; at < bytes.size(); at += 1 + bytes.size() / 200) {
        std::string bad = bytes;
        // The exclusive or flips one bit, so the byte is sure to differ from the original whatever
        // its value was.
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        const auto p = dir.Write("flip.vsd", bad);
        EXPECT_EQ(SimDisk::Load(p, &error), nullptr) << at;
    }
    // Here the disk content is complete and undamaged. One byte too many must still be refused,
    // with a message of its own.
    const auto trailing = dir.Write("tail.vsd", bytes + "x");
    EXPECT_EQ(SimDisk::Load(trailing, &error), nullptr);
    EXPECT_NE(error.find("after its end record"), std::string::npos) << error;
    const auto other = dir.Write("other.vsd", "not a disk at all");
    EXPECT_EQ(SimDisk::Load(other, &error), nullptr);
    EXPECT_NE(error.find("not a simulated disk file"), std::string::npos) << error;
    EXPECT_EQ(SimDisk::Load(dir / "missing.vsd", &error), nullptr);
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

TEST_F(DiskFileTest, AFailedSaveLeavesTheOldFile)
{
    auto disk = Used();
    const auto file = dir / "disk.vsd";
    std::string error;
    ASSERT_TRUE(disk->Save(file, &error));
    const std::string before = velmira::test::TempDir::Read(file);
    // The parent folder does not exist, so this save cannot create its file.
    EXPECT_FALSE(disk->Save(dir / "no-such-folder" / "disk.vsd", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(velmira::test::TempDir::Read(file), before);
    // Counts the regular files directly inside the temporary folder, so a leftover under any name
    // shows up as a second one.
    const auto files = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.is_regular_file();
        return n;
    };
    EXPECT_EQ(files(), 1);  // no temporary file left behind

    // Saving over the file replaces it and leaves no second name of the old one.
    std::vector<uint8_t> sectors(512, 0x96);
    // The write changes the logical disk, so the next save has to produce different bytes from the
    // ones read before.
    ASSERT_TRUE(Write10(usedHandle, 2000, 1, sectors.data()));
    ASSERT_TRUE(disk->Save(file, &error)) << error;
    EXPECT_NE(velmira::test::TempDir::Read(file), before);
    EXPECT_EQ(files(), 1);
    EXPECT_NE(SimDisk::Load(file, &error), nullptr) << error;
}

} // namespace
} // namespace velmira::sim::test

namespace velmira::sim::test {
namespace {

TEST(SimFolder, AnEmptyFolderGetsDisksThatKeepTheirFlashAcrossRuns)
{
    velmira::test::TempDir dir;
    const auto folder = dir / "disks";
    std::string error;
    {
        // The inner scope ends the first run: its bus and disk list are destroyed, and what the
        // second opening finds can only come from the files.
        SimBus bus;
        auto disks = OpenSimFolder(folder, bus, DefaultModel(), 16, &error);
        ASSERT_TRUE(disks) << error;
        ASSERT_EQ(disks->size(), 16u);
        // File names count from 1 with two digits while the list counts from 0, so index 15 is
        // disk-16.
        EXPECT_EQ((*disks)[15].file.filename(), "disk-16.vsd");
        EXPECT_EQ(bus.Present().size(), 16u);
        // Disks made together get consecutive seeds, base plus index, so that they do not share
        // one random pattern.
        EXPECT_EQ((*disks)[3].disk->Model().seed, DefaultModel().seed + 3);
        // A run writes to disk 4 and takes it off the bus; saving still keeps it.
        std::vector<uint8_t> sector(512, 0x77);
        ScsiCommand c;
        // A WRITE(10) command: bytes 2 to 5 hold the sector address, high byte first, here 9, and
        // bytes 7 and 8 the count, here 1.
        c.cdb = Cdb{0x2A, 0, 0, 0, 0, 9, 0, 0, 1};
        c.direction = DataDirection::Out;
        c.data = sector.data();
        c.length = 512;
        ASSERT_TRUE(bus.Execute(bus.Present()[3].handle, c));
        bus.Unplug(4);
        // Saving goes by the disk list and not by what is on the bus, so the unplugged disk 4 is
        // written too.
        ASSERT_TRUE(SaveSimFolder(*disks, &error)) << error;
    }
    SimBus bus;
    auto disks = OpenSimFolder(folder, bus, DefaultModel(), 2, &error);
    ASSERT_TRUE(disks) << error;
    ASSERT_EQ(disks->size(), 16u);  // the files, not the count, decide
    uint8_t sector[512];
    bus.DiskAt(4)->ReadLogical(9, 1, sector);
    EXPECT_EQ(sector[0], 0x77);

    // A damaged file stops the opening with its name and plugs nothing.
    const auto file = folder / "disk-07.vsd";
    const std::string bytes = velmira::test::TempDir::Read(file);
    // Half a file is a cut-short disk, which the loader refuses.
    std::filesystem::resize_file(file, bytes.size() / 2);
    SimBus other;
    EXPECT_FALSE(OpenSimFolder(folder, other, DefaultModel(), 16, &error));
    EXPECT_NE(error.find("disk-07.vsd"), std::string::npos) << error;
    EXPECT_TRUE(other.Present().empty());
}

} // namespace
} // namespace velmira::sim::test

namespace velmira::sim::test {
namespace {

std::vector<std::string> FolderNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable with an
    // expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// A run killed while it makes a new folder's disks: whenever it stops, the next opening
// finds the whole set of sixteen and the folder holds nothing else.
TEST(SimFolder, AFolderIsMadeWholeEvenWhenTheRunIsKilled)
{
    std::vector<std::string> sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen.push_back(StrPrintf("disk-%02d.vsd", i));
    // The fixed seed repeats the same delays in each run of the test. Where the kill lands still
    // depends on the machine's speed.
    std::mt19937 rng(77);
    int cutShort = 0;
    for (int round = 0; round < 12; ++round) {
        velmira::test::TempDir dir;
        const auto folder = dir / "disks";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child makes the folder and leaves through _exit, which skips exit handlers and
        // static destructors, so it does not go on to run the rest of the test program.
        if (child == 0) {
            SimBus bus;
            OpenSimFolder(folder, bus, DefaultModel(), 16, nullptr);
            ::_exit(0);
        }
        // Waits 0 to 39999 microseconds, so the kills are spread over different moments of the
        // folder's making.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
        ::kill(child, SIGKILL);
        // The child is reaped before the folder is opened again, so by then nothing else is
        // writing to it. The status also tells how it ended.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Adds one only if the signal ended the child. A child that had already exited by itself
        // does not count.
        cutShort += WIFSIGNALED(status);

        SimBus bus;
        std::string error;
        auto disks = OpenSimFolder(folder, bus, DefaultModel(), 16, &error);
        ASSERT_TRUE(disks) << error;
        EXPECT_EQ(disks->size(), 16u) << "round " << round;
        EXPECT_EQ(FolderNames(folder), sixteen) << "round " << round;
        EXPECT_EQ((*disks)[9].disk->Model().seed, DefaultModel().seed + 9);
    }
    // At least one round must really have been interrupted, or the test would have shown nothing
    // about killed runs.
    EXPECT_GT(cutShort, 0);
}

TEST(SimFolder, TemporaryFilesOfEndedSavesAreRemoved)
{
    velmira::test::TempDir dir;
    const auto folder = dir / "disks";
    SimBus bus;
    std::string error;
    ASSERT_TRUE(OpenSimFolder(folder, bus, DefaultModel(), 1, &error)) << error;
    // A pid above the kernel's limit is never a live process.
    const std::string ownSave = "disk-01.vsd.tmp-" + std::to_string(::getpid()) + "-3";
    // Three leftovers that must be told apart: a save by a process that cannot exist, one by this
    // live process, and a file that has the temporary suffix but no disk name.
    for (const std::string& name : {std::string("disk-01.vsd.tmp-99999999-0"), ownSave, std::string("notes.tmp-1-0")})
        dir.Write("disks/" + name, "half");
    SimBus again;
    ASSERT_TRUE(OpenSimFolder(folder, again, DefaultModel(), 16, &error)) << error;
    // Only the dead process's file is gone. No further disks are made despite the count of 16,
    // since the folder already holds one.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"disk-01.vsd", ownSave, "notes.tmp-1-0"}));
}

} // namespace
} // namespace velmira::sim::test
