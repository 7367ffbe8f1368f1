/*
 * Exercises whole-file replacement on real files in a temporary folder: content, mode, failures,
 * and what remains after a writer dies. The two kill tests fork a child that rewrites MP.INI
 * without end, sleep a random time, send SIGKILL and reap the child before looking at the folder.
 * What a dead writer leaves behind is then given to the clean-up, which uses a file lock to tell
 * it from a live writer's file.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    // The iterator lists dot files too, so a temporary left beside MP.INI would make the count 2.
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
    // A folder can be opened for reading on POSIX systems, so the read has to refuse it rather
    // than return an empty text.
    EXPECT_FALSE(ReadWholeFile(dir.path()));
}

// A writer process is killed at random moments while it rewrites MP.INI between two
// versions; every time the file must be exactly one of the two.
TEST(AtomicFile, KilledWriterLeavesOldOrNewFile)
{
    test::TempDir dir;
    // The padding makes each rewrite long enough for a kill to land inside it. Both versions have
    // the same length and differ in one digit, so the test compares whole contents, not sizes.
    std::string big(200000, 'x');
    const std::string a = "[OEM]\r\nCOMPUTER_NAME=AAAA\r\n[CurrentSetting]\r\nCurrentSN=1\r\nPad=" + big + "\r\n";
    const std::string b = "[OEM]\r\nCOMPUTER_NAME=AAAA\r\n[CurrentSetting]\r\nCurrentSN=2\r\nPad=" + big + "\r\n";
    auto path = dir.Write("MP.INI", a);
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit: the child must never return into the test runner it was forked
            // from, and ends only by the signal.
            for (int i = 0;; ++i)
                WriteProfileString(path, "CurrentSetting", "CurrentSN", (i % 2) ? "1" : "2");
        }
        // Waits 500 to 20499 microseconds, so kills fall at different stages of a rewrite.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child has been reaped by now, so nothing writes while the file is read.
        std::string now = test::TempDir::Read(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

// Writers killed before their rename leave temporary files; the clean-up removes them
// and keeps one that a live writer holds.
TEST(AtomicFile, StaleTemporaryFilesOfKilledWritersAreRemoved)
{
    test::TempDir dir;
    const std::string a(2'000'000, 'a');
    auto path = dir.Write("MP.INI", a);
    std::vector<std::filesystem::path> left;
    std::mt19937 rng(99);
    for (int round = 0; round < 300 && left.size() < 3; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                ReplaceFileAtomically(path, a);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 10000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Rebuilt from the folder each round, so leftovers of earlier rounds are counted once; the
        // loop stops when three lie there together.
        left.clear();
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "MP.INI")
                left.push_back(e.path());
    }
    ASSERT_FALSE(left.empty()) << "no writer was killed half way";
    const int held = ::open(left[0].c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // Plays the live writer. flock ties the lock to this open file description, so even another
    // open in the same process conflicts with it.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto removed = RemoveStaleTemporaryFiles(dir.path());
    EXPECT_EQ(removed.size(), left.size() - 1);
    std::vector<std::filesystem::path> after;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        after.push_back(e.path());
    std::sort(after.begin(), after.end());
    // Directory order is unspecified, hence the sort; a name with a leading dot comes before
    // MP.INI.
    EXPECT_EQ(after, (std::vector<std::filesystem::path>{left[0], path}));
    ::close(held);
    // Closing the descriptor dropped the lock, so the same file now counts as stale.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.path()), std::vector<std::filesystem::path>{left[0]});
    EXPECT_EQ(test::TempDir::Read(path).size(), a.size());
}

TEST(AtomicFile, CleanUpLeavesOtherFilesAlone)
{
    test::TempDir dir;
    for (const char* name : {"MP.INI", ".MP.INI.bak123", ".profile", "MP.INI.velmira-tmp-abcdef", ".x.velmira-tmp-abc"})
        dir.Write(name, "keep");
    // A folder stays even when its name has the leading dot, the marker and six characters after
    // it.
    std::filesystem::create_directory(dir / ".MP.INI.velmira-tmp-abcdef");
    EXPECT_TRUE(RemoveStaleTemporaryFiles(dir.path()).empty());
    EXPECT_TRUE(RemoveStaleTemporaryFiles(dir / "no-such-folder").empty());
}

} // namespace
} // namespace velmira
