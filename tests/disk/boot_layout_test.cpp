// The bytes of the master boot record, the boot sectors and the first FAT entries, and
// the cluster counts of every partition size the layout can produce.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <ostream>
#include <string>

#include "disk/boot_records.h"
#include "disk/directory_entries.h"
#include "disk/volume_builder.h"

namespace velmira {
namespace {

// Sector numbers count from the start of the unit, not of the partition: 0 is the master boot
// record and 63 the boot sector. The image is read directly, so FAT changes still held in memory
// are visible here only after Finish.
std::array<uint8_t, 512> ImageSector(const VolumeBuilder& builder, uint32_t sector)
{
    std::array<uint8_t, 512> bytes{};
    builder.Volume().Image().Read(sector, 1, bytes.data());
    return bytes;
}

std::string Text(const uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Expected values for one unit size. A cylinder is 32 heads of 63 sectors, 2016 in all, and a
// partial last cylinder is dropped. For 67,000 sectors that leaves 33 cylinders, so EndCylinder is
// 32 and Partition is 33 * 2016 - 63 = 66,465.
struct MbrCase {
    uint32_t Sectors;
    uint32_t Partition;
    uint8_t TypeByte;
    uint32_t EndCylinder;
    uint32_t SectorsPerCluster;
    const char* FsName;
};

// Lets the test framework print a failing parameter as its size instead of raw bytes. It is found
// through the namespace of MbrCase, so the two must stay together.
std::ostream& operator<<(std::ostream& out, const MbrCase& c) { return out << c.Sectors << " sectors"; }

class MasterBootRecordAndBootSector : public ::testing::TestWithParam<MbrCase> {};

TEST_P(MasterBootRecordAndBootSector, HoldTheLayoutOfTheUnit)
{
    const MbrCase& c = GetParam();
    auto builder = VolumeBuilder::Create(c.Sectors, "DATA");
    ASSERT_NE(builder, nullptr);
    builder->Finish();

    const auto mbr = ImageSector(*builder, 0);
    // The partition table starts at byte 446 with 16 bytes per entry. Only the first entry is
    // used; bytes 462 to 509 hold the other three and must be zero.
    const uint8_t* e = mbr.data() + 446;
    EXPECT_EQ(e[0], 0x00);  // not active
    // Head 1, sector 1, cylinder 0 is the same place as linear sector 63, checked further down:
    // one track of 63 sectors is skipped.
    EXPECT_EQ(e[1], 1);
    EXPECT_EQ(e[2], 1);
    EXPECT_EQ(e[3], 0);
    EXPECT_EQ(e[4], c.TypeByte);
    EXPECT_EQ(e[5], 31);
    // The sector number 63 fills the low six bits and cylinder bits 8 and 9 the top two. For
    // cylinder 495, 495 / 4 = 123, masked to 64, gives 127 here, and the low byte 239 follows.
    EXPECT_EQ(e[6], 63 + ((c.EndCylinder / 4) & 0xC0));
    EXPECT_EQ(e[7], c.EndCylinder & 0xFF);
    EXPECT_EQ(Get32(e + 8), 63u);
    EXPECT_EQ(Get32(e + 12), c.Partition);
    EXPECT_EQ(std::vector<uint8_t>(mbr.begin() + 462, mbr.begin() + 510), std::vector<uint8_t>(48, 0));
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);

    const auto bs = ImageSector(*builder, 63);
    const bool fat32 = c.TypeByte == kPartitionTypeFat32;
    EXPECT_EQ(bs[0], 0xEB);
    // The jump distance counts from the end of the two-byte instruction: 0x58 + 2 = 90 and 0x3E +
    // 2 = 62, which are the program offsets checked below. Moving the program means changing both.
    EXPECT_EQ(bs[1], fat32 ? 0x58 : 0x3E);
    EXPECT_EQ(Text(bs.data() + 3, 8), "KORVEL  ");
    EXPECT_EQ(Get16(bs.data() + 11), 512u);
    EXPECT_EQ(bs[13], c.SectorsPerCluster);
    EXPECT_EQ(Get16(bs.data() + 14), fat32 ? 32u : 1u);
    EXPECT_EQ(bs[16], 2);
    EXPECT_EQ(Get16(bs.data() + 17), fat32 ? 0u : 512u);
    // The 16-bit count is filled only when the partition fits and the volume is not FAT32;
    // otherwise it is 0 and readers use the 32-bit count at offset 32, which is set in all cases.
    EXPECT_EQ(Get16(bs.data() + 19), !fat32 && c.Partition < 65536 ? c.Partition : 0u);
    EXPECT_EQ(bs[21], 0xF8);
    EXPECT_EQ(Get16(bs.data() + 24), 63u);
    EXPECT_EQ(Get16(bs.data() + 26), 32u);
    EXPECT_EQ(Get32(bs.data() + 28), 63u);
    EXPECT_EQ(Get32(bs.data() + 32), c.Partition);
    // FAT32 inserts 28 bytes of its own fields at offset 36, which pushes the signature, label and
    // type name from 36 to 64.
    const std::size_t ext = fat32 ? 64 : 36;
    EXPECT_EQ(bs[ext + 2], 0x29);
    EXPECT_EQ(Text(bs.data() + ext + 7, 11), "DATA       ");
    EXPECT_EQ(Text(bs.data() + ext + 18, 8), c.FsName);
    const std::size_t program = fat32 ? 90 : 62;
    // 0xCD 0x18 is the instruction INT 18h, which hands control back to the BIOS when someone
    // boots from the disk.
    EXPECT_EQ(bs[program], 0xCD);
    EXPECT_EQ(bs[program + 1], 0x18);
    EXPECT_EQ(bs[510], 0x55);
    EXPECT_EQ(bs[511], 0xAA);
    if (fat32) {
        EXPECT_EQ(Get32(bs.data() + 36), builder->Volume().SectorsPerFat());
        // Root directory cluster 2, information sector 1 and backup boot sector 6; the last two
        // count from the partition start.
        EXPECT_EQ(Get32(bs.data() + 44), 2u);
        EXPECT_EQ(Get16(bs.data() + 48), 1u);
        EXPECT_EQ(Get16(bs.data() + 50), 6u);
    } else {
        EXPECT_EQ(Get16(bs.data() + 22), builder->Volume().SectorsPerFat());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, MasterBootRecordAndBootSector,
    ::testing::Values(
        // 1,000,000 sectors: cylinders 0..495, 999,873 sectors, FAT16 with 16 sectors per cluster.
        MbrCase{1'000'000, 999'873, kPartitionTypeFat16, 495, 16, "FAT16   "},
        // Below 65,536 partition sectors the count stands at offset 19 too.
        MbrCase{32'767, 32'193, kPartitionTypeFat12, 15, 8, "FAT12   "},
        MbrCase{67'000, 66'465, kPartitionTypeFat16, 32, 4, "FAT16   "},
        MbrCase{4'194'304, 4'193'217, kPartitionTypeFat32, 2079, 8, "FAT32   "}));

// A label that is empty or all blanks gives the default text in the boot sector and no entry in
// the root directory. Lower case is kept, and the é, two bytes in UTF-8, becomes a single
// underscore.
TEST(BootSector, EmptyLongAndInvalidLabels)
{
    struct Case {
        const char* Label;
        const char* Field;  // boot sector label field
        bool RootEntry;
    };
    const Case cases[] = {
        {"", "NO NAME    ", false},
        {"   ", "NO NAME    ", false},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJK", true},  // cut to 11
        {"my disk", "my disk    ", true},
        {"  A:B*é", "A_B__      ", true},  // leading blanks dropped, invalid characters replaced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        auto builder = VolumeBuilder::Create(100'000, c.Label);
        builder->Finish();
        const auto bs = ImageSector(*builder, 63);
        // 100,000 sectors make a FAT16 volume, so the label field lies at 36 + 7 = 43.
        EXPECT_EQ(Text(bs.data() + 43, 11), c.Field);
        const auto root = ImageSector(*builder, builder->Volume().RootDirectorySector());
        if (c.RootEntry) {
            EXPECT_EQ(Text(root.data(), 11), c.Field);
            EXPECT_EQ(root[11], kAttrVolumeLabel);
        } else {
            // A first byte of 0 marks the end of a directory, so the root is empty.
            EXPECT_EQ(root[0], 0);
        }
    }
}

TEST(RootDirectory, LabelEntryCarriesTheUtcTimeOfTheBuild)
{
    // With the date in the high half, packed stamps compare in order of time. Taking one before
    // and one after the build brackets the entry without relying on an exact clock value.
    auto packed = [](DosDateTime d) { return uint32_t(d.Date) << 16 | d.Time; };
    const uint32_t before = packed(DosDateTimeUtc(std::time(nullptr)));
    auto builder = VolumeBuilder::Create(5'000'000, "STAMP");
    const uint32_t after = packed(DosDateTimeUtc(std::time(nullptr)));
    const auto root = ImageSector(*builder, builder->Volume().RootDirectorySector());
    const uint32_t stamp = Get16(root.data() + 24) << 16 | Get16(root.data() + 22);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // Apart from time and date in bytes 22 to 25, the rest of a label entry is zero, including its
    // start cluster and size.
    for (std::size_t i = 12; i < 32; ++i) {
        if (i < 22 || i > 25) {
            EXPECT_EQ(root[i], 0) << "byte " << i;
        }
    }
}

TEST(Fat32ReservedArea, HoldsBootFsInfoAndSignatureSectorsTwice)
{
    auto builder = VolumeBuilder::Create(8'000'000, "X");
    builder->Finish();
    const uint32_t p = builder->Volume().PartitionStart();
    // Sectors 0 to 2 of the partition are repeated at 6 to 8, so a change to one set has to be
    // made in the other as well.
    for (uint32_t copy : {0u, 6u}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(ImageSector(*builder, p + copy), ImageSector(*builder, p));
        const auto info = ImageSector(*builder, p + copy + 1);
        EXPECT_EQ(Get32(info.data()), 0x41615252u);
        EXPECT_EQ(Get32(info.data() + 484), 0x61417272u);
        // All ones means that the free cluster count is unknown; the next field tells where a
        // search for free clusters may start, here the first data cluster.
        EXPECT_EQ(Get32(info.data() + 488), 0xFFFFFFFFu);
        EXPECT_EQ(Get32(info.data() + 492), 2u);
        EXPECT_EQ(info[510], 0x55);
        EXPECT_EQ(info[511], 0xAA);
        std::array<uint8_t, 512> signature{};
        signature[510] = 0x55;
        signature[511] = 0xAA;
        EXPECT_EQ(ImageSector(*builder, p + copy + 2), signature);
    }
    std::array<uint8_t, 512> zero{};
    // Samples the gaps around both sets, up to sector 31, the last of the 32 reserved sectors.
    for (uint32_t s : {3u, 4u, 5u, 9u, 31u})
        EXPECT_EQ(ImageSector(*builder, p + s), zero) << "sector " << s;
}

// Each expected head covers the reserved entries plus one zero byte, which shows that nothing
// beyond them is in use. FAT12 needs 3 bytes for entries 0 and 1, FAT16 needs 4. FAT32 has 12,
// because its root directory occupies cluster 2 and ends its chain there.
TEST(FirstFatEntries, AreSetInBothCopiesForEveryWidth)
{
    struct Case {
        uint32_t Sectors;
        std::vector<uint8_t> Head;
    };
    const Case cases[] = {
        {20'000, {0xF8, 0xFF, 0xFF, 0x00}},
        {100'000, {0xF8, 0xFF, 0xFF, 0xFF, 0x00}},
        {5'000'000, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sectors);
        auto builder = VolumeBuilder::Create(c.Sectors, "");
        builder->Finish();
        const FatVolume& v = builder->Volume();
        // The second copy follows the first directly, so it starts SectorsPerFat sectors later.
        for (uint32_t fat : {v.FatStart(), v.FatStart() + v.SectorsPerFat()}) {
            const auto s = ImageSector(*builder, fat);
            EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + long(c.Head.size())), c.Head);
        }
        EXPECT_FALSE(v.FatDirty());
    }
}

TEST(Fat12Entries, PackTwoEntriesIntoThreeBytes)
{
    auto builder = VolumeBuilder::Create(20'000, "");
    FatVolume& v = builder->Volume();
    v.SetFatEntry(2, 0xABC);
    v.SetFatEntry(3, 0x123);
    v.SetFatEntry(4, 0xFFF);
    // Reading back before Finish shows that the entries are served from memory and that writing
    // one leaves its neighbour's shared nibble intact.
    EXPECT_EQ(v.GetFatEntry(2), 0xABCu);
    EXPECT_EQ(v.GetFatEntry(3), 0x123u);
    EXPECT_EQ(v.GetFatEntry(4), 0xFFFu);
    EXPECT_EQ(v.GetFatEntry(5), 0u);
    EXPECT_TRUE(v.FatDirty());
    builder->Finish();
    const auto s = ImageSector(*builder, v.FatStart());
    // Entry 2 at byte 3 (low byte, then low nibble of byte 4); entry 3 in the high nibble
    // of byte 4 and byte 5.
    EXPECT_EQ(s[3], 0xBC);
    EXPECT_EQ(s[4], 0x3A);
    EXPECT_EQ(s[5], 0x12);
    EXPECT_EQ(s[6], 0xFF);
    // Entry 4 fills byte 6 and the low nibble here; the high nibble belongs to entry 5, which is
    // still free.
    EXPECT_EQ(s[7], 0x0F);
    EXPECT_FALSE(v.FatDirty());
}

TEST(VolumeBuilder, RefusesUnitsSmallerThanOneCylinder)
{
    EXPECT_EQ(VolumeBuilder::Create(2015, "X"), nullptr);
    EXPECT_EQ(VolumeBuilder::Create(0, "X"), nullptr);
    auto smallest = VolumeBuilder::Create(2016, "X");
    ASSERT_NE(smallest, nullptr);
    // One whole cylinder less the 63 sectors ahead of the partition: 2016 - 63 = 1953.
    EXPECT_EQ(smallest->Volume().PartitionSectors(), 1953u);
}

// Every partition size the cylinder rounding can give, with each width its units can
// choose: the cluster count lies on the side of 4,085 / 65,525 clusters that tools take
// for that width, the FAT has an entry for every cluster, and allocation reaches every
// cluster of the data area and no further.
TEST(Layout, EveryCylinderCountGivesAClusterCountOfItsWidth)
{
    int checked = 0;
    for (uint32_t cylinders = 1; cylinders <= 2080; ++cylinders) {
        const uint32_t lowest = cylinders * 2016;  // units from lowest to lowest + 2015 share P
        for (uint32_t sectors : {lowest, lowest + 2015}) {
            if (sectors >= 4'194'304)
                continue;
            auto builder = VolumeBuilder::Create(sectors, "");
            ASSERT_NE(builder, nullptr);
            const FatVolume& v = builder->Volume();
            // The figures are taken from the boot sector itself, as another system would read
            // them, and then compared with what the volume believes.
            const auto& bs = v.BootSector();
            const uint32_t p = Get32(bs.data() + 32);
            const uint32_t spc = bs[13];
            const uint32_t fatSectors = Get16(bs.data() + 22);
            // Data begins after the reserved sectors, two FAT copies and the fixed root directory,
            // whose 512 entries of 32 bytes take 32 sectors.
            const uint32_t dataStart = Get16(bs.data() + 14) + 2 * fatSectors + Get16(bs.data() + 17) * 32 / 512;
            const uint32_t clusters = (p - dataStart) / spc;
            const bool fat12 = v.Type() == FatType::Fat12;
            ASSERT_EQ(p, cylinders * 2016 - 63);
            if (fat12)
                ASSERT_LT(clusters, 4085u) << sectors;
            else
                ASSERT_TRUE(clusters >= 4085 && clusters < 65525) << sectors << ": " << clusters;
            // Counted in bits because a FAT12 entry is 12 bits wide and may straddle two sectors.
            // The first two entries stand for no cluster, hence the + 2 in the checks below.
            const uint32_t entries = fatSectors * 512 * 8 / (fat12 ? 12 : 16);
            ASSERT_GE(entries, clusters + 2) << sectors;
            EXPECT_EQ(v.ClusterEnd(), clusters + 2) << sectors << ": every data cluster can be allocated";
            ++checked;
        }
    }
    // Guards against a loop that skips its work: 2080 cylinder counts with two sizes each, less
    // the one size that reaches FAT32, make 4159 checks.
    EXPECT_GT(checked, 4000);
}

TEST(Layout, Fat32SizesUpToTheLargestUnitHaveFat32ClusterCounts)
{
    // The counter is 64 bits wide so that the last step goes past the 32-bit limit and ends the
    // loop; a 32-bit counter would wrap round and start again. Only the layout is computed here,
    // with no volume built.
    for (uint64_t sectors = 4'194'304; sectors <= 0xFFFFFFFFull; sectors += 37'000'001) {
        const auto s = uint32_t(sectors);
        const uint32_t p = s / 2016 * 2016 - 63;
        const FatLayout layout = ComputeFatLayout(FatType::Fat32, p);
        const uint64_t clusters = (uint64_t(p) - 32 - 2 * uint64_t(layout.SectorsPerFat)) / layout.SectorsPerCluster;
        ASSERT_GE(clusters, 65525u) << s;
        ASSERT_LT(clusters, 0x0FFFFFF5u) << s;
        // A FAT32 entry takes 4 bytes, so one sector holds 128 of them.
        ASSERT_GE(uint64_t(layout.SectorsPerFat) * 128, clusters + 2) << s;
        ASSERT_EQ(layout.DataClusters, clusters) << s;
    }
}

TEST(Layout, Fat32VolumesAllocateEveryDataCluster)
{
    // The smallest FAT32 unit and the first unit of each larger cluster size.
    for (uint32_t sectors : {4'194'304u, 16'777'216u + 2016u, 33'554'432u + 2016u, 67'108'864u + 2016u}) {
        auto builder = VolumeBuilder::Create(sectors, "");
        ASSERT_NE(builder, nullptr);
        const FatVolume& v = builder->Volume();
        // FAT32 has no fixed root directory area, so only the 32 reserved sectors and two FAT
        // copies come off the partition. The division drops a partial cluster at the end.
        const uint32_t clusters = (v.PartitionSectors() - 32 - 2 * v.SectorsPerFat()) / v.SectorsPerCluster();
        EXPECT_EQ(v.ClusterEnd(), clusters + 2) << sectors;
    }
}

} // namespace
} // namespace velmira
