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

} // namespace
} // namespace velmira::linuxdev
