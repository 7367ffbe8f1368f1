/*
 * Checks how PlanUnits divides a disk into a first area, a second area and a CD-ROM unit, which
 * contents go to each, and how CdromUnitSectors sizes the CD-ROM unit that PlanUnits is given.
 * Sizes are in 512-byte sectors, while the settings give megabytes of 2048 sectors.
 */
#include "app/unit_plan.h"

#include <gtest/gtest.h>

namespace velmira {
namespace {

// The areas share capacity - 128 - cdSectors. With a first size of 500 MB, the first area is 500 *
// 2048 = 1024000 sectors and the second gets 2048000 - 128 - 1024000 = 1023872. A second size,
// when given, decides alone, and a second area too large for the disk is cut to what there is.
TEST(UnitPlan, AreaSizesFromTheSettings)
{
    struct Case {
        const char* what;
        uint32_t capacity, cdSectors;
        int p1MB, p2MB;
        uint32_t second, first;
    } cases[] = {
        {"one public area", 2048000, 0, 0, 0, 0, 2047872},
        {"second area by its own size", 2048000, 0, 0, 100, 204800, 1843072},
        {"second area is what the first leaves", 2048000, 0, 500, 0, 1023872, 1024000},
        {"second size wins over the first", 2048000, 0, 500, 100, 204800, 1843072},
        {"first area larger than the disk: the second takes all", 2048000, 0, 5000, 0, 2047872, 0},
        {"second area larger than the disk", 2048000, 0, 0, 2000, 2047872, 0},
        {"first area exactly the disk: no second area", 2048128, 0, 1000, 0, 0, 2048000},
        {"the CD-ROM unit comes off first", 2048000, 8, 500, 0, 1023864, 1024000},
    };
    for (const auto& c : cases) {
        ProductionSettings settings;
        settings.Partition1Size = c.p1MB;
        settings.Partition2Size = c.p2MB;
        const UnitPlan plan = PlanUnits(settings, c.capacity, c.cdSectors, "");
        EXPECT_EQ(plan.capacity, c.capacity) << c.what;
        EXPECT_EQ(plan.cdSectors, c.cdSectors) << c.what;
        EXPECT_EQ(plan.reservedSectors, 128u) << c.what;
        EXPECT_EQ(plan.secondSectors, c.second) << c.what;
        EXPECT_EQ(plan.FirstSectors(), c.first) << c.what;
        // No sector is lost or counted twice, whichever size was cut.
        EXPECT_EQ(plan.FirstSectors() + plan.secondSectors + plan.cdSectors + 128, c.capacity) << c.what;
    }
}

// TwoDisks gives way to a forced CD-ROM size only while a CD-ROM unit is really planned: the
// fourth and last rows differ in cdSectors and secure, and only the last keeps two disks.
TEST(UnitPlan, KindOfLayoutAndContents)
{
    struct Case {
        const char* what;
        int twoDisks, forceSize, secure, postCopy, postCopy2;
        uint32_t cdSectors;
        bool expectTwo;
        uint32_t expectSecure;
        const char* expectIso;
        const char* expectPublic;
        const char* expectSecond;
    } cases[] = {
        {"public and secure", 0, 0, 1, 1, 1, 0, false, 204800, "", "/pub", "/sec"},
        {"secure switched off: the partitioning gets no secure area", 0, 0, 0, 1, 0, 0, false, 0, "", "/pub", ""},
        {"two disks", 1, 0, 0, 0, 1, 0, true, 0, "", "", "/sec"},
        {"a forced CD-ROM size keeps one disk", 1, 16, 1, 0, 0, 16, false, 204800, "/cd.iso", "", ""},
        {"the image only with a CD-ROM unit", 0, 0, 0, 0, 0, 8, false, 0, "/cd.iso", "", ""},
        {"a forced size left over with CD-ROM off keeps two disks", 1, 16, 0, 0, 1, 0, true, 0, "", "", "/sec"},
    };
    for (const auto& c : cases) {
        ProductionSettings settings;
        // 100 MB is 204800 sectors in each row. The second area has that size whatever its kind;
        // SecureSectors reports it only when secure is on.
        settings.Partition2Size = 100;
        settings.TwoDisks = c.twoDisks;
        settings.CDROM_ForceSize = c.forceSize;
        settings.CdromEnabled = c.cdSectors != 0;
        settings.SecureEnabled = c.secure;
        settings.EnablePostCopy = c.postCopy;
        settings.EnablePostCopy2 = c.postCopy2;
        settings.PostCopyPath = "/pub";
        settings.PostCopyPath2 = "/sec";
        settings.SecurePassword = "secret";
        settings.SecurePasswordHint = "hint";
        const UnitPlan plan = PlanUnits(settings, 2048000, c.cdSectors, "/cd.iso");
        EXPECT_EQ(plan.twoDisks, c.expectTwo) << c.what;
        EXPECT_EQ(plan.SecureSectors(), c.expectSecure) << c.what;
        EXPECT_EQ(plan.secondSectors, 204800u) << c.what;
        EXPECT_EQ(plan.isoPath, c.cdSectors ? c.expectIso : "") << c.what;
        EXPECT_EQ(plan.publicFolder, c.expectPublic) << c.what;
        EXPECT_EQ(plan.secondFolder, c.expectSecond) << c.what;
        // The password and hint are passed on even in the rows where secure is off.
        EXPECT_EQ(plan.securePassword, "secret") << c.what;
        EXPECT_EQ(plan.securePasswordHint, "hint") << c.what;
    }
}

// Bytes round up to whole CD sectors of 2048 bytes, four disk sectors each: 2049 bytes need two,
// hence 8. A forced size is taken as it is, with or without an image. The last row, 2^32 bytes,
// needs a byte count wider than 32 bits and gives 2^32 / 512 = 8388608.
TEST(UnitPlan, CdromUnitInWholeCdSectors)
{
    struct Case {
        std::optional<uint64_t> bytes;
        uint32_t forced;
        uint32_t sectors;
    } cases[] = {
        {std::nullopt, 0, 0},   {0, 0, 0},     {1, 0, 4},          {2048, 0, 4},
        {2049, 0, 8},           {1, 5000, 5000}, {std::nullopt, 5000, 5000},
        {4294967296ull, 0, 8388608},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CdromUnitSectors(c.bytes, c.forced), c.sectors) << (c.bytes ? *c.bytes : 0) << "/" << c.forced;
}

} // namespace
} // namespace velmira
