// The parts of the Linux device tree that run without USB disks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/linux/udev_device_tree.h"

namespace velmira::linuxdev {
namespace {

TEST(UdevDeviceTree, ClosedHandleNumberIsNotGivenToTheNextDisk)
{
    UdevDeviceTree tree;
    char path[] = "/tmp/velmira_fd_XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    tree.Close(fd);
    // The number still names an open file, now /dev/null, so commands on it fail...
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // ...and the next open gets another number.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_NE(next, fd);
    ::close(next);
}

} // namespace
} // namespace velmira::linuxdev
