#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/ini_profile.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

TEST(AtomicFile, ReplacesKeepsModeAndLeavesNoTemporary)
{
    test::TempDir dir;
    auto path = dir.Write("MP.INI", "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileAtomically(path, "new"));
    EXPECT_EQ(test::TempDir::Read(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, FailureLeavesTheTargetAlone)
{
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(dir / "missing-folder" / "MP.INI", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadWholeFile(dir / "nothing"));
    EXPECT_FALSE(ReadWholeFile(dir.path()));
}

// A writer process is killed at random moments while it rewrites MP.INI between two
// versions; every time the file must be exactly one of the two.
TEST(AtomicFile, KilledWriterLeavesOldOrNewFile)
{
    test::TempDir dir;
    std::string big(200000, 'x');
    const std::string a = "[OEM]\r\nCOMPUTER_NAME=AAAA\r\n[CurrentSetting]\r\nCurrentSN=1\r\nPad=" + big + "\r\n";
    const std::string b = "[OEM]\r\nCOMPUTER_NAME=AAAA\r\n[CurrentSetting]\r\nCurrentSN=2\r\nPad=" + big + "\r\n";
    auto path = dir.Write("MP.INI", a);
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                WriteProfileString(path, "CurrentSetting", "CurrentSN", (i % 2) ? "1" : "2");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string now = test::TempDir::Read(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

} // namespace
} // namespace velmira
