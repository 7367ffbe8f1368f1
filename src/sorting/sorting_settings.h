#pragma once
// The production settings the sorting reads, made by the format from its own record
// before the sorting starts; read-only while it runs.

namespace velmira {

struct SortingSettings {
    int FlashTypeIndex = 0;        // the production mode (3 = "Downgrade Sorted Flash")
    int SortingMethodIndex = 0;    // 0 = scan only, 1..13 the sorting methods
    int SortingPatternNumber = 0;  // patterns minus one, 0..7
    int SortingPageMode = 0;       // 0 "*** Auto ***" .. 8 "1/8 Page(Auto)"
    int SortingECCIndex = 2;       // errors per page the firmware's ECC corrects (0..8)
    int FlashTimingIndex = 0;      // 0 auto, 1 33ns, 2 50ns, 3 66ns, 4 100ns
    int UseOldTable = 0;           // "Keep Flash Defect": search and reuse the sorting table
    int AutoHPMode = 0;            // the half-page re-sort variant
};

// Flash type "Downgrade Sorted Flash": a sorting-board table makes the tests unneeded.
inline constexpr int kFlashTypeDowngradeSorted = 3;

} // namespace velmira
