// The Linux eject's own system calls on a real block device: a loop device with an
// ext2 file system mounted from it. Needs root (mount, losetup); skipped otherwise.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/linux/linux_eject.h"
#include "device/linux/udev_device_tree.h"
#include "support/temp_dir.h"

namespace velmira::linuxdev {
namespace {

// Runs a shell command and returns what it printed, less trailing newlines and blanks, so that a
// device path can be used as it is. The exit status is dropped; a command that fails silently, or
// a pipe that cannot be opened, gives an empty string.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Looks the mount point up as a whole field of mountinfo. The blanks around it keep /x/mnt from
// matching /x/mnt2; the point itself must contain no blanks, as mountinfo writes those as \040.
bool Mounted(const std::string& point)
{
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + point + " ") != std::string::npos)
            return true;
    return false;
}

// Gives each test its own mounted loop disk. A skip at any stage of SetUp bypasses the test body
// but not TearDown, so TearDown undoes just the stages that were reached.
class LoopDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to attach a loop device and mount it";
        if (std::system("command -v losetup >/dev/null && command -v mkfs.ext2 >/dev/null") != 0)
            GTEST_SKIP() << "needs losetup and mkfs.ext2";
        const std::string image = (dir_ / "disk.img").string();
        mount_ = (dir_ / "mnt").string();
        std::filesystem::create_directories(mount_);
        if (std::system(("truncate -s 8M " + image + " && mkfs.ext2 -q -F " + image + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot make the file system image";
        node_ = Output("losetup -f --show " + image + " 2>/dev/null");
        // Losetup prints the node it attached; on failure its error text is discarded and the
        // output does not start with /dev/loop.
        if (node_.rfind("/dev/loop", 0) != 0)
            GTEST_SKIP() << "no loop device here";
        if (std::system(("mount -t ext2 " + node_ + " " + mount_ + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "cannot mount ext2 from " << node_;
        // Drops the five characters of "/dev/", so /dev/loop0 becomes loop0.
        name_ = node_.substr(5);
    }
    void TearDown() override
    {
        // Unmounting comes before detaching, because a mounted file system keeps the loop device
        // in use. The path is set before anything is mounted, and a test may have unmounted it
        // already, hence the look at the mount table.
        if (!mount_.empty() && Mounted(mount_))
            (void)std::system(("umount " + mount_).c_str());
        if (!node_.empty())
            (void)std::system(("losetup -d " + node_ + " 2>/dev/null").c_str());
    }

    test::TempDir dir_;
    std::string mount_;
    std::string node_;
    std::string name_;
};

TEST_F(LoopDisk, AHeldFileVetoesAndOnceLetGoTheFileSystemIsUnmounted)
{
    const std::string held = mount_ + "/held.txt";
    // This open file is what must block the unmount. O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile, so the holder to be reported is this process.
    const int fd = ::open(held.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const EjectReply vetoed = EjectLinuxDisk(KernelEjectSystem(), EjectPlaces{}, name_, node_);
    EXPECT_FALSE(vetoed.Done());
    // The veto reads "process <pid> (...) using <path>"; the part in brackets is left unchecked.
    EXPECT_EQ(vetoed.vetoName.rfind("process " + std::to_string(::getpid()) + " (", 0), 0u) << vetoed.vetoName;
    EXPECT_TRUE(vetoed.vetoName.ends_with(") using " + held)) << vetoed.vetoName;
    EXPECT_TRUE(Mounted(mount_));

    ::close(fd);
    const EjectReply reply = EjectLinuxDisk(KernelEjectSystem(), EjectPlaces{}, name_, node_);
    EXPECT_FALSE(Mounted(mount_)) << "the file system went";
    // A loop device hangs on no bus: it cannot be taken away, and says so.
    EXPECT_FALSE(reply.succeeded);
    // Unmounting and removal are separate stages: the first has worked although the reply as a
    // whole is a failure.
    EXPECT_EQ(reply.failure.rfind("cannot remove the disk: ", 0), 0u) << reply.failure;
}

// ReleaseMounts gets an open descriptor of the disk instead of a name. That descriptor stays open
// across both calls and must not count as a holder; the open file inside the file system must.
TEST_F(LoopDisk, AJobsReleaseLetsGoOfTheFileSystemsOfTheDiskItHasOpen)
{
    UdevDeviceTree tree;
    const int disk = ::open(node_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(disk, 0);
    const int held = ::open((mount_ + "/busy.txt").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    const EjectReply vetoed = tree.ReleaseMounts(disk);
    EXPECT_FALSE(vetoed.Done());
    EXPECT_TRUE(vetoed.vetoName.ends_with(") using " + mount_ + "/busy.txt")) << vetoed.vetoName;
    ::close(held);
    EXPECT_TRUE(tree.ReleaseMounts(disk).Done());
    EXPECT_FALSE(Mounted(mount_));
    ::close(disk);
}

} // namespace
} // namespace velmira::linuxdev
