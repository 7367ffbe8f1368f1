// Drive letters for systems that give none: lowest free from C:, kept while plugged.

#include <gtest/gtest.h>

#include "device/drive_letters.h"

namespace velmira {
namespace {

TEST(DriveLetters, PlugOrderUnplugAndReplug)
{
    DriveLetters letters;
    EXPECT_EQ(letters.Arrive("sdb"), 'C');
    EXPECT_EQ(letters.Arrive("sda"), 'D') << "plug order, not the kernel name, gives the letter";
    EXPECT_EQ(letters.Arrive("sdc"), 'E');
    EXPECT_EQ(letters.Arrive("sdb"), 'C') << "a disk keeps its letter while it stays";
    EXPECT_EQ(letters.Leave("sda"), 'D');
    // A blank means that the disk held no letter, here because the first call had already freed D.
    EXPECT_EQ(letters.Leave("sda"), ' ');
    EXPECT_EQ(letters.LetterOf("sdc"), 'E') << "the others keep theirs";
    EXPECT_EQ(letters.Arrive("sdd"), 'D') << "the lowest free letter";
    // C, D and E are held by sdb, sdd and sdc, so F is the lowest letter left.
    EXPECT_EQ(letters.Arrive("sda"), 'F') << "a disk that comes back is a new arrival";
}

TEST(DriveLetters, MoreThanTwentyFourDisks)
{
    DriveLetters letters;
    // C to Z makes 24 letters: the last pass, with i at 23, expects Z.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(letters.Arrive("d" + std::to_string(i)), 'C' + i);
    EXPECT_EQ(letters.Arrive("d24"), ' ');
    EXPECT_EQ(letters.Arrive("d25"), ' ');
    EXPECT_EQ(letters.Leave("d3"), 'F');
    EXPECT_EQ(letters.Arrive("d24"), ' ') << "a disk that found no letter waits until it comes back";
    EXPECT_EQ(letters.Arrive("d26"), 'F');
    EXPECT_EQ(letters.Leave("d24"), ' ');
    // Leaving clears the wait, but d26 has taken F meanwhile, so nothing is free.
    EXPECT_EQ(letters.Arrive("d24"), ' ');
}

TEST(DriveLetters, PresentListGivesNewDisksLettersInItsOrder)
{
    DriveLetters letters;
    letters.Present({"sdq", "sdaa", "sdb"}, false);
    EXPECT_EQ(letters.LetterOf("sdq"), 'C');
    EXPECT_EQ(letters.LetterOf("sdaa"), 'D');
    EXPECT_EQ(letters.LetterOf("sdb"), 'E');
    letters.Present({"sdb"}, false);
    EXPECT_EQ(letters.LetterOf("sdq"), 'C') << "kept until its removal is told";
    // With true, disks missing from the list lose their letters before new ones are served: sdq
    // gives up C, and sdc gets it in the same call. With false, above, sdq kept it.
    letters.Present({"sdb", "sdc"}, true);
    EXPECT_EQ(letters.LetterOf("sdq"), ' ');
    EXPECT_EQ(letters.LetterOf("sdc"), 'C');
    EXPECT_EQ(letters.LetterOf("sdb"), 'E');
}

} // namespace
} // namespace velmira
