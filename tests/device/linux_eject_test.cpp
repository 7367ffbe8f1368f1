// The Linux eject and disk list on captured proc and sysfs folders: which mounts are
// the disk's and in which order they go, who vetoes a busy one, which sysfs file takes
// the disk off the bus, the system disk that is never offered, and the letters.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>

#include "device/linux/block_sysfs.h"
#include "device/linux/disk_listing.h"
#include "device/linux/linux_eject.h"
#include "device/linux/mount_holders.h"
#include "device/linux/mount_table.h"
#include "support/temp_dir.h"

namespace velmira::linuxdev {
namespace {

namespace fs = std::filesystem;

// A USB disk sdc (8:32) with partitions sdc1 (8:33), sdc2 (8:34) on port 1-2, an
// NVMe system disk, all as the kernel lays out /sys.
const char* const kUsbDisk =
    "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdc";
// Its partitions get the numbers 259:1 and 259:2, which the mount table below puts on /boot/efi
// and /.
const char* const kNvmeDisk = "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";

// Captured mount table: the system on the NVMe disk, the desktop's mount of sdc1 with
// sdc2 mounted inside it, and a second (bind) mount of sdc1.
const char* const kMountInfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "25 22 259:1 / /boot/efi rw,relatime shared:5 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "80 22 0:45 / /run/user/1000 rw,nosuid,nodev shared:40 - tmpfs tmpfs rw,size=1620k\n"
    "90 22 8:33 / /media/op/USB\\040DISK rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdc1 rw,uid=1000\n"
    "91 90 8:34 / /media/op/USB\\040DISK/inner rw,relatime shared:51 - ext4 /dev/sdc2 rw\n"
    "92 22 8:33 / /mnt/bind rw,relatime shared:50 - vfat /dev/sdc1 rw,uid=1000\n";

// Builds small proc and sys folders in a temporary directory and runs the eject on them. Folders,
// links and holders are read from these real files, while the mount table and all actions go
// through FakeSystem, which logs the actions and returns the errors a test has set.
class LinuxEjectTest : public ::testing::Test {
protected:
    LinuxEjectTest()
    {
        places_.proc = dir_ / "proc";
        places_.sys = dir_ / "sys";
        Block(kUsbDisk, "8:32");
        Block(std::string(kUsbDisk) + "/sdc1", "8:33", true);
        Block(std::string(kUsbDisk) + "/sdc2", "8:34", true);
        fs::create_directories(places_.sys / kUsbDisk / "holders");
        // The link is relative to the sdc folder: three steps up is target6:0:0, and from there it
        // enters 6:0:0:0, the SCSI device folder. That makes class/block/sdc/device/delete reach
        // the delete file written below.
        fs::create_symlink("../../../6:0:0:0", places_.sys / kUsbDisk / "device");
        Write(places_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/remove", "");
        Write(places_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/delete", "");
        Block(kNvmeDisk, "259:0");
        Block(std::string(kNvmeDisk) + "/nvme0n1p1", "259:1", true);
        Block(std::string(kNvmeDisk) + "/nvme0n1p2", "259:2", true);
        // The same path is the key for reading the table and the one Unmount edits, so mounts that
        // go are seen as gone on the next read.
        system_.mountInfo = places_.proc / "self" / "mountinfo";
        system_.texts[system_.mountInfo] = kMountInfo;
        fs::create_directories(places_.proc / "self");
    }

    // A block device folder with its "dev" file, linked from class/block.
    void Block(const std::string& devicePath, const char* number, bool partition = false)
    {
        const fs::path dir = places_.sys / devicePath;
        Write(dir / "dev", std::string(number) + "\n");
        if (partition)
            Write(dir / "partition", "1\n");
        fs::create_directories(places_.sys / "class/block");
        // The link is named after the last path part, and ../.. leads from class/block back to the
        // sys root. A partition therefore appears next to its disk in class/block, though its
        // folder lies inside the disk's.
        fs::create_symlink(fs::path("../..") / devicePath, places_.sys / "class/block" / dir.filename());
    }
    static void Write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // A process in the captured proc folder.
    fs::path Process(const std::string& pid, const std::string& comm, const std::string& cwd = "/home/op")
    {
        // Follows the layout of /proc/<pid>. The links may point to paths that do not exist, since
        // only their text matters. Making a link that already exists throws, so a pid has to be
        // removed before it is used again.
        const fs::path dir = places_.proc / pid;
        Write(dir / "comm", comm + "\n");
        fs::create_symlink(cwd, dir / "cwd");
        fs::create_symlink("/", dir / "root");
        fs::create_directories(dir / "fd");
        fs::create_symlink("/dev/pts/0", dir / "fd" / "0");
        return dir;
    }

    // Errors are looked up with operator[], so a path without an entry gives 0, which means
    // success. Tests name just the steps that should fail.
    struct FakeSystem : EjectSystem {
        std::map<fs::path, std::string> texts;
        std::map<std::string, int> unmountErrors;
        std::map<fs::path, int> writeErrors;
        std::vector<std::string> calls;
        std::string ReadText(const fs::path& file) override { return texts[file]; }
        // As the kernel does, a mount that goes leaves the mount table.
        int Unmount(const std::string& mountPoint) override
        {
            // Logged before the error is looked up, so a refused unmount shows in the list too.
            calls.push_back("umount " + mountPoint);
            const int error = unmountErrors[mountPoint];
            if (error == 0) {
                std::string escaped = mountPoint;
                // The mount table writes a space as \040, so "/media/op/USB DISK" has to become
                // "/media/op/USB\040DISK" before it can be found there. The replacement holds no
                // space, so the loop ends.
                for (std::size_t at; (at = escaped.find(' ')) != std::string::npos;)
                    escaped.replace(at, 1, "\\040");
                std::string& table = texts[mountInfo];
                std::istringstream lines(table);
                std::string kept;
                // The spaces around the path make it match as a whole field: unmounting the outer
                // folder must not also drop the line of its /inner mount.
                for (std::string line; std::getline(lines, line);)
                    if (line.find(" " + escaped + " ") == std::string::npos)
                        kept += line + "\n";
                table = kept;
            }
            return error;
        }
        fs::path mountInfo;
        int Flush(const std::string& node) override
        {
            calls.push_back("flush " + node);
            return 0;
        }
        int StopUnit(const std::string& node) override
        {
            calls.push_back("stop " + node);
            // The first test expects a finished eject in spite of this error, so a refused stop
            // must not end the eject.
            return EIO;  // many flash disks refuse it
        }
        int WriteAttribute(const fs::path& file, std::string_view value) override
        {
            calls.push_back("write " + std::string(value) + " " + file.string());
            return writeErrors[file];
        }
    };

    EjectReply Eject() { return EjectLinuxDisk(system_, places_, "sdc", "/dev/sdc"); }

    // Declared first, so it is ready when the constructor builds paths from it and is destroyed
    // after the other members.
    test::TempDir dir_;
    EjectPlaces places_;
    FakeSystem system_;
};

TEST_F(LinuxEjectTest, EveryMountOfTheDiskGoesInnerFirstThenTheUsbDeviceIsRemoved)
{
    const EjectReply reply = Eject();
    EXPECT_TRUE(reply.Done()) << reply.failure;
    const std::string usb = (places_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2").string();
    // The table lists the outer mount, then inner, then the bind mount, and they go in reverse,
    // since a mount with another one inside it is busy. The flush comes after the last unmount,
    // when nothing can write through a file system any more, and the removal comes last. Its path
    // is the real USB device folder, two levels above host6, not the class/block link.
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"umount /mnt/bind", "umount /media/op/USB DISK/inner",
                                                       "umount /media/op/USB DISK", "flush /dev/sdc", "stop /dev/sdc",
                                                       "write 1 " + usb + "/remove"}));
}

TEST_F(LinuxEjectTest, AKernelWithoutTheRemoveFileDeletesTheScsiDevice)
{
    // ENOENT means that there is no such file, and only then is the SCSI delete file tried.
    system_.writeErrors[places_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/remove"] = ENOENT;
    EXPECT_TRUE(Eject().Done());
    EXPECT_EQ(system_.calls.back(), "write 1 " + (places_.sys / "class/block/sdc/device/delete").string());

    // Any refusal of another kind, here EACCES, has to be reported instead of falling back. The
    // mounts are already gone from the first eject, so this run gets to the removal directly.
    system_.writeErrors[places_.sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/remove"] = EACCES;
    const EjectReply refused = Eject();
    EXPECT_FALSE(refused.succeeded);
    EXPECT_EQ(refused.failure, "cannot remove the disk from the bus: Permission denied (needs root)");
}

TEST_F(LinuxEjectTest, ABusyMountIsVetoedByWhoHoldsIt)
{
    // Only the outer mount is busy. The bind mount and inner still go first, so a vetoed eject can
    // leave part of the disk unmounted.
    system_.unmountErrors["/media/op/USB DISK"] = EBUSY;
    // A process on a look-alike path comes first in the scan and must not count.
    fs::create_symlink("/media/op/USB DISK2/x.txt", Process("99", "cat") / "fd" / "3");
    // Its working folder / lies above the mount, not inside it, so this process is no holder
    // either.
    Process("1", "systemd", "/");
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::string veto;
    };
    // Each case adds process 4242 with one kind of hold. The " (deleted)" that the kernel appends
    // to an open file's link must not reach the veto text. The last case adds no process, which
    // leaves the general wording.
    const Case cases[] = {
        {"open file",
         [&] { fs::create_symlink("/media/op/USB DISK/notes.txt (deleted)", Process("4242", "bash") / "fd" / "5"); },
         "process 4242 (bash) using /media/op/USB DISK/notes.txt"},
        {"working folder", [&] { Process("4242", "sh", "/media/op/USB DISK/sub"); },
         "process 4242 (sh) working in /media/op/USB DISK/sub"},
        {"mapped file",
         [&] {
             // The path in the second line contains a space, so it has to be read to the end of
             // the line, not to the next blank. The libc line lies outside the mount and must be
             // passed over.
             Write(Process("4242", "player") / "maps",
                   "7f3a0000-7f3a1000 r--p 00000000 08:21 1234 /usr/lib/libc.so.6\n"
                   "7f3b0000-7f3b8000 r-xp 00000000 08:21 77 /media/op/USB DISK/plug in.so\n");
         },
         "process 4242 (player) using /media/op/USB DISK/plug in.so"},
        {"nobody in sight", [] {}, "a program using /media/op/USB DISK"},
    };
    for (const Case& c : cases) {
        // The eject of the case before took two mounts out of the table; without this reset the
        // next one would start from what was left.
        system_.texts[system_.mountInfo] = kMountInfo;
        fs::remove_all(places_.proc / "4242");
        c.hold();
        system_.calls.clear();
        const EjectReply reply = Eject();
        EXPECT_FALSE(reply.Done()) << c.what;
        EXPECT_EQ(reply.vetoName, c.veto) << c.what;
        EXPECT_EQ(system_.calls.back(), "umount /media/op/USB DISK") << c.what << ": nothing sent after the veto";
    }
}

TEST_F(LinuxEjectTest, AForeignMountOnTopVetoesAndOtherUnmountErrorsFail)
{
    // The tmpfs, 0:50, is not on the disk but sits on its mount 90. The eject does not unmount it
    // and names it as the reason for the busy answer.
    system_.texts[places_.proc / "self" / "mountinfo"] =
        std::string(kMountInfo) + "95 90 0:50 / /media/op/USB\\040DISK/tmp rw - tmpfs tmpfs rw\n";
    system_.unmountErrors["/media/op/USB DISK"] = EBUSY;
    EXPECT_EQ(Eject().vetoName, "mount /media/op/USB DISK/tmp");

    // EPERM says nothing about a holder, so it must fill failure and leave vetoName empty.
    system_.unmountErrors["/media/op/USB DISK"] = EPERM;
    system_.texts[system_.mountInfo] = kMountInfo;
    const EjectReply reply = Eject();
    EXPECT_TRUE(reply.vetoName.empty());
    EXPECT_EQ(reply.failure, "cannot unmount /media/op/USB DISK: Operation not permitted (needs root or CAP_SYS_ADMIN)");

    // A mount that went with the one it sat on is no failure.
    system_.unmountErrors["/media/op/USB DISK"] = 0;
    // The kernel answers EINVAL for a path that is no longer a mount point.
    system_.unmountErrors["/mnt/bind"] = EINVAL;
    system_.texts[system_.mountInfo] = kMountInfo;
    EXPECT_TRUE(Eject().Done());
}

TEST_F(LinuxEjectTest, AnOpenDeviceOnAPartitionVetoesAndAGoneDiskFails)
{
    // A device such as an encrypted volume shows up by name in the holders folder of the partition
    // it uses. The eject has to look into the partitions, since the disk's own holders folder is
    // empty here.
    Write(places_.sys / kUsbDisk / "sdc2" / "holders" / "dm-0", "");
    EXPECT_EQ(Eject().vetoName, "device dm-0 on sdc2");
    // There is no class/block entry for sdq, which is how a disk that has gone looks.
    const EjectReply gone = EjectLinuxDisk(system_, places_, "sdq", "/dev/sdq");
    EXPECT_FALSE(gone.succeeded);
    EXPECT_EQ(gone.failure, "the disk is no longer there");
}

TEST_F(LinuxEjectTest, TheSystemDiskIsNeverAStationDisk)
{
    const BlockSysfs sysfs(places_.sys);
    const auto mounts = ParseMountInfo(kMountInfo);
    // The mount table knows the partitions by number: 259:2 is nvme0n1p2, so / counts against the
    // whole disk nvme0n1.
    EXPECT_EQ(SystemUseOf(sysfs, "nvme0n1", mounts, {}), "system file system /");
    EXPECT_EQ(SystemUseOf(sysfs, "sdc", mounts, {}), std::nullopt) << "the desktop's mounts do not make it a system disk";
    // The swap list names the partition, and it still has to be traced back to its disk sdc. Its
    // first line is a heading.
    EXPECT_EQ(SystemUseOf(sysfs, "sdc", mounts, ParseSwapDevices("Filename Type Size Used Priority\n"
                                                                  "/dev/sdc2 partition 1048572 0 -2\n")),
              "swap on /dev/sdc2");
    // /home on an encrypted volume opened from sdc1.
    Write(places_.sys / kUsbDisk / "sdc1" / "holders" / "dm-1", "");
    // The mount shows just 253:1, so the way from the disk is sdc, its partition sdc1, the holder
    // dm-1 and that device's number. Without this entry the holder would have no number to
    // compare.
    Block("devices/virtual/block/dm-1", "253:1");
    EXPECT_EQ(SystemUseOf(sysfs, "sdc", ParseMountInfo("40 22 253:1 / /home rw - ext4 /dev/mapper/home rw\n"), {}),
              "system file system /home");
    // Holders of a partition count as units of the disk and are listed after the disk and its
    // partitions.
    EXPECT_EQ(sysfs.Units("sdc"), (std::vector<std::string>{"sdc", "sdc1", "sdc2", "dm-1"}));
}

TEST(MountTable, SystemMountPoints)
{
    for (const char* point : {"/", "/boot", "/boot/efi", "/efi", "/usr", "/usr/local", "/var", "/var/log", "/home"})
        EXPECT_TRUE(IsSystemMountPoint(point)) << point;
    // /bootstrap and /usrdata begin like /boot and /usr but are not inside them, so a plain prefix
    // test would be wrong. /home counts itself, unlike folders below it, where a user may mount a
    // disk.
    for (const char* point : {"/media/op/DISK", "/mnt", "/run/media/op/X", "/home/op/usb", "/bootstrap", "/usrdata"})
        EXPECT_FALSE(IsSystemMountPoint(point)) << point;
}

// Disks as udev finds them: the station letters its USB disks lowest-free from C:,
// whatever the kernel names them, and keeps a letter while the disk stays.
FoundDisk Found(const std::string& name, const std::string& bus, int port = 1)
{
    FoundDisk f;
    f.name = name;
    // The port number goes into the device path, so two disks with the same kernel name can still
    // be told apart by where they are plugged.
    f.properties = {{"SUBSYSTEM", "block"},
                    {"DEVTYPE", "disk"},
                    {"ID_BUS", bus},
                    {"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port) + "/1-" +
                                    std::to_string(port) + ":1.0/host" + std::to_string(port) +
                                    "/target0:0:0/0:0:0:0/block/" + name}};
    f.disk.kernelName = name;
    f.disk.nodePath = "/dev/" + name;
    return f;
}

// Writes the list in its given order, for example "C=sda D=sdc", so one comparison checks letters,
// names and order.
std::string Letters(const std::vector<RemovableDisk>& disks)
{
    std::string out;
    for (const RemovableDisk& d : disks)
        out += std::string(out.empty() ? "" : " ") + d.letter + "=" + d.kernelName;
    return out;
}

TEST(DiskListing, UsbDisksAreLetteredFromCWhateverTheKernelCallsThem)
{
    const auto systemDisk = [](const std::string& name) { return name == "sdb"; };
    struct Step {
        const char* what;
        std::vector<FoundDisk> found;
        const char* offered;
    };
    // The steps build on each other. sda and sdc get C and D; sda leaves and frees C; sde takes C;
    // when sda returns, C and D are held, so it becomes E.
    const Step steps[] = {
        {"NVMe system disk, USB disks from sda on", {Found("nvme0n1", "nvme"), Found("sda", "usb", 1), Found("sdc", "usb", 3)},
         "C=sda D=sdc"},
        {"a SATA disk and a USB disk the system lives on are not offered",
         {Found("sda", "usb", 1), Found("sdb", "usb", 2), Found("sdc", "usb", 3), Found("sdd", "ata", 4)},
         "C=sda D=sdc"},
        {"an unplug frees its letter", {Found("sdc", "usb", 3)}, "D=sdc"},
        {"the lowest free letter, kept letters stay", {Found("sdc", "usb", 3), Found("sde", "usb", 5)}, "C=sde D=sdc"},
        {"replugged on port 1: a new disk", {Found("sdc", "usb", 3), Found("sde", "usb", 5), Found("sda", "usb", 6)},
         "C=sde D=sdc E=sda"},
    };
    // Shared by all the steps, since it holds the letters from one listing to the next.
    DriveLetters letters;
    for (const Step& step : steps)
        EXPECT_EQ(Letters(OfferedDisks(step.found, systemDisk, letters, true)), step.offered) << step.what;
}

TEST(DiskListing, BeyondSdzAndBeyondTwentyFourDisks)
{
    std::vector<FoundDisk> found;
    // The names are sda to sdz and then sdaa, 27 disks for the 24 letters from C to Z. The 24th,
    // sdx, gets Z, and sdy, sdz and sdaa get none.
    for (int i = 0; i < 27; ++i) {
        const std::string name = i < 26 ? std::string("sd") + char('a' + i) : "sdaa";
        found.push_back(Found(name, "usb", i + 1));
    }
    DriveLetters letters;
    // An empty function is accepted for the system disk test, and then no disk is held back as
    // one.
    const auto disks = OfferedDisks(found, {}, letters, true);
    ASSERT_EQ(disks.size(), 24u);
    EXPECT_EQ(disks.front().kernelName, "sda");
    EXPECT_EQ(disks.back().letter, 'Z');
    EXPECT_EQ(disks.back().kernelName, "sdx");
    // Two disks leave: the letters they freed go to disks that arrive later, and
    // sdaa, found while none was free, waits until it comes back.
    found.erase(found.begin(), found.begin() + 2);
    found.push_back(Found("sdab", "usb", 30));
    const auto after = OfferedDisks(found, {}, letters, true);
    // Of the 24 lettered disks sda and sdb are gone, which leaves 22, and sdab makes 23. sdy, sdz
    // and sdaa stay without a letter although D is free.
    ASSERT_EQ(after.size(), 23u);
    // The list is sorted by letter: sdab was found last but comes first, as it took the freed C.
    EXPECT_EQ(after.front().letter, 'C');
    EXPECT_EQ(after.front().kernelName, "sdab");
    // Listing the same disks again must not hand D to a waiting disk either.
    EXPECT_EQ(Letters(OfferedDisks(found, {}, letters, true)).find("sdaa"), std::string::npos);
}

} // namespace
} // namespace velmira::linuxdev
