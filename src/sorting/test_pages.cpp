/*
 * Chooses the pages the sorting tests use in each block and how many blocks one command may cover.
 * Half-page modes thin a generated 64-entry table, while other modes take a fixed table by step or
 * simply consecutive pages. All tables ascend, which the final cut at the block size relies on.
 */
#include "sorting/test_pages.h"

#include <algorithm>
#include <array>
#include <span>

namespace velmira {

namespace {

constexpr std::array<uint8_t, 64> kStep2Pages{
    0,  2,  4,  8,  11, 12, 13, 14, 18, 19, 21, 22,  24,  26,  27,  28,  31,  32,  33,  35,  37,  39,
    41, 42, 45, 48, 51, 52, 53, 54, 55, 57, 58, 60,  63,  65,  67,  68,  69,  73,  74,  75,  82,  88,
    90, 91, 92, 93, 98, 100, 101, 104, 109, 110, 111, 112, 114, 120, 122, 123, 124, 125, 126, 127};
constexpr std::array<uint8_t, 32> kStep4Pages{0,  2,  4,  8,  11, 14, 18, 19, 26, 31, 32,  37,  39,  42,  45,  48,
                                              51, 54, 57, 60, 63, 67, 69, 73, 90, 91, 92, 93, 124, 125, 126, 127};
constexpr std::array<uint8_t, 16> kStep8Pages{0, 4, 11, 14, 26, 32, 39, 45, 54, 60, 63, 69, 92, 93, 126, 127};

// The 64 pages of a half-page mode's table (modes 2..5).
std::array<uint8_t, 64> HalfPageTable(int pageMode)
{
    // Each case adds exactly 64 pages, filling the array: mode 4 gives 4 + 30 x 2, mode 5 gives 2
    // + 31 x 2.
    std::array<uint8_t, 64> t{};
    std::size_t n = 0;
    auto add = [&](uint32_t page) { t[n++] = static_cast<uint8_t>(page); };
    switch (pageMode) {
    case 2:
        for (uint32_t p = 0; p < 128; p += 2)
            add(p);
        break;
    case 3:
        for (uint32_t p = 1; p < 128; p += 2)
            add(p);
        break;
    case 4:  // 0..3, then the pairs 4k+2, 4k+3 for k = 1..30
        for (uint32_t p = 0; p < 4; ++p)
            add(p);
        for (uint32_t k = 1; k <= 30; ++k) {
            add(4 * k + 2);
            add(4 * k + 3);
        }
        break;
    default:  // 5: 0, 1, then the pairs 4k+2, 4k+3 for k = 1..31
        add(0);
        add(1);
        for (uint32_t k = 1; k <= 31; ++k) {
            add(4 * k + 2);
            add(4 * k + 3);
        }
        break;
    }
    return t;
}

} // namespace

int TestPagesFor(int pageMode, int step, int count, uint32_t pagesPerBlock, PageListArray& list)
{
    list.fill(0);
    int n = 0;
    if (pageMode >= 2 && pageMode <= 5) {
        n = std::clamp(count / 2, 0, 64);
        if (n > 0) {
            const std::array<uint8_t, 64> table = HalfPageTable(pageMode);
            // Spreads the picks evenly over the table. A count of 32 gives n = 16 and stride 4, so
            // mode 2 yields pages 0, 8, 16 and so on. As n is at most 64, the stride is at least 1
            // and the index stays below 64.
            const int stride = 64 / n;
            for (int i = 0; i < n; ++i)
                list[i] = table[i * stride];
        }
    } else {
        n = std::clamp(count, 0, static_cast<int>(kPageListEntries));
        std::span<const uint8_t> table;
        if (step == 2)
            table = kStep2Pages;
        else if (step == 4)
            table = kStep4Pages;
        else if (step == 8)
            table = kStep8Pages;
        for (int i = 0; i < n; ++i)
            list[i] = table.empty() ? static_cast<uint8_t>(i) : i < static_cast<int>(table.size()) ? table[i] : 0;
        // Entries past the end of the table are only filler zeros and must not be counted as page
        // 0 again.
        if (!table.empty())
            n = std::min(n, static_cast<int>(table.size()));
    }
    // Cutting at the first page outside the block loses no valid page because the entries ascend.
    // The entries behind the cut stay in the list, so callers must go by the returned count.
    for (int i = 0; i < n; ++i)
        if (list[i] >= pagesPerBlock)
            return i;
    return n;
}

int SelectTestPages(CDrive& drive, int pageMode, int step, int count, PageListArray& list)
{
    drive.LogPrintf("   Select Page(%d,%d,%d) ...\r\n", step, 0, count);
    return TestPagesFor(pageMode, step, count, drive.Flash.PagesPerBlock, list);
}

uint32_t BlocksPerCommand(uint32_t pageCount)
{
    // For 64 pages this gives 16 blocks. For 4 pages the quotient is 256, which would become 0 in
    // the one-byte count of the command, so 250 is used.
    const uint32_t q = pageCount != 0 ? 1024 / pageCount : 1024;
    if (q >= 256)
        return 250;
    return std::max<uint32_t>(q, 1);
}

} // namespace velmira
