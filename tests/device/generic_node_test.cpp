#include "device/linux/generic_node.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmira::linuxdev {
namespace {

// A sysfs tree as the kernel lays it out for two disks, one of them without an sg node.
TEST(GenericNode, FoundThroughTheBlockDevicesScsiDevice)
{
    test::TempDir sys;
    const auto root = sys.path();
    std::filesystem::create_directories(root / "class/block/sdc/device/scsi_generic/sg3");
    std::filesystem::create_directories(root / "class/block/sdd/device");
    EXPECT_EQ(GenericNodeOf("/dev/sdc", root), "/dev/sg3");
    EXPECT_EQ(GenericNodeOf("/dev/sdd", root), "");  // sg not loaded: the block device is used
    EXPECT_EQ(GenericNodeOf("/dev/sde", root), "");
    EXPECT_EQ(GenericNodeOf("", root), "");
}

TEST(GenericNode, StandsForItsDisksBlockDevice)
{
    test::TempDir sys;
    std::filesystem::create_directories(sys.path() / "dev/char/21:3/device/block/sdc");
    sys.Write("dev/char/21:3/device/block/sdc/dev", "8:32\n");
    std::filesystem::create_directories(sys.path() / "dev/char/21:4/device");
    EXPECT_EQ(BlockDeviceOfGeneric(21, 3, sys.path()), (std::pair{8u, 32u}));
    EXPECT_EQ(BlockDeviceOfGeneric(21, 4, sys.path()), std::nullopt);  // a scanner, a tape: no block device
    EXPECT_EQ(BlockDeviceOfGeneric(21, 9, sys.path()), std::nullopt);
}

TEST(GenericNode, AccessProblemFollowsTheRouteTheCommandsTake)
{
    EXPECT_EQ(DiskAccessProblem(true, true, "/dev/sg2"), "");     // root opens everything
    EXPECT_EQ(DiskAccessProblem(true, false, ""), "");
    EXPECT_EQ(DiskAccessProblem(false, true, ""), "");            // the sg nodes pass every command
    EXPECT_EQ(DiskAccessProblem(false, false, ""), RawIoProblemText());  // block devices need CAP_SYS_RAWIO
    const std::string closed = DiskAccessProblem(false, true, "/dev/sg2");
    EXPECT_EQ(closed, GenericNodeProblemText("/dev/sg2"));
    EXPECT_NE(closed.find("/dev/sg2"), std::string::npos);
    EXPECT_NE(RawIoProblemText().find("CAP_SYS_RAWIO"), std::string::npos);
}

} // namespace
} // namespace velmira::linuxdev
