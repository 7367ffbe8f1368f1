/*
 * Holds the display names of the settings' choices, where the position of a name is the number
 * kept in the settings record. Moving or inserting an entry therefore changes the meaning of
 * numbers already saved. An array size larger than its list of names would leave null pointers at
 * the end.
 */
#pragma once
// The built-in English names of the settings' choices, in index order. The language
// file can replace the flash types, sorting methods and page modes (see operator_texts.h).

#include <array>

namespace velmira {

// DeriveFlashSelection stores at most 39 characters of the auto-select text; this one has 25.
inline constexpr const char* kAutoSelectFlashText = "*** Auto Select Flash ***";

// The order matches kCeCounts in settings_file.cpp: index 3, "4-CE", gives an expected count of 4.
inline constexpr std::array<const char*, 4> kFlashCENames = {"Auto CE", "1-CE", "2-CE", "4-CE"};

// ApplyDerivedValues tests for index 1, "Normal DIE Flash", and then forces EraseAllFirst on.
inline constexpr std::array<const char*, 8> kFlashTypeNames = {
    "Normal Flash",    "Normal DIE Flash", "Downgrade Flash", "Downgrade Sorted Flash",
    "Check Flash ID",  "Last MP setting",  "DOS Format Only", "Check Normal or Downgrade"};

// The number that starts a name is not its index: "1-Super Fastest Test(181)" is index 3.
inline constexpr std::array<const char*, 14> kSortingMethodNames = {
    "0-Fast Scan only",          "0A-Ultra Faster Test(081)", "0B-Ultra Fast Test(082)",
    "1-Super Fastest Test(181)", "2-Super Faster Test(182)",  "3-Super Fast Test(141)",
    "4-Fastest Test(142)",       "5-Faster Test(121)",        "6-Fast Test(122)",
    "7-Normal Test(111)",        "8-Slow Test(112)",          "9-Slower Test(114)",
    "10-Slowest Test(118)",      "11-Brenmoor Method"};

// The index is the pattern count minus one, so 1 shows "2-Patterns (*)".
inline constexpr std::array<const char*, 8> kPatternNames = {"1-Pattern",  "2-Patterns (*)", "3-Patterns",
                                                             "4-Patterns", "5-Patterns",     "6-Patterns",
                                                             "7-Patterns", "8-Patterns"};

// Here the index equals the number of bits.
inline constexpr std::array<const char*, 9> kEccNames = {"0-bit ECC", "1-bit ECC", "2-bit ECC",
                                                         "3-bit ECC", "4-bit ECC", "5-bit ECC",
                                                         "6-bit ECC", "7-bit ECC", "8-bit ECC"};

inline constexpr std::array<const char*, 9> kPageModeNames = {
    "*** Auto ***",          "Full Page",         "Half-Page(Even)",
    "Half-Page(Odd)",        "Half-Page(SLC)",    "Half-Page(IM Flash Only)",
    "Half-Page(Auto)",       "Quarter-Page(Auto)", "1/8 Page(Auto)"};

// TimingCodeFor translates these indexes into option codes that follow another order: index 1,
// "33ns", becomes code 4.
inline constexpr std::array<const char*, 5> kFlashTimingNames = {"Auto", "33ns", "50ns", "66ns", "100ns"};

inline constexpr std::array<const char*, 4> kSNFormatNames = {"DateCode(yymmddHHMMxxx)", "RANDOM Format",
                                                              "Fixed String format.", "Increase SN Format"};

inline constexpr std::array<const char*, 3> kDiskSizeModeNames = {"Max Disk Size", "Fixed Disk Size",
                                                                  "Auto Disk Size"};

inline constexpr std::array<const char*, 2> kPartition1Names = {"USB-Driver", "CDROM"};
// The two partition lists number their choices differently: 1 is the CD-ROM in the first and a
// disk in the second, where 2 is the secure area.
inline constexpr std::array<const char*, 3> kPartition2Names = {"(None)", "USB-Driver", "Secure-Driver"};

} // namespace velmira
