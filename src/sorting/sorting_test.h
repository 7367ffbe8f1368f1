#pragma once
// The three test passes of the sorting over every chip enable, each one vendor
// command (FF 40 with the controller's test program) per batch of blocks:
// test 1 erases, test 2 programs the test pages with the current pattern, test 3
// reads them back and leaves one error count per page, which is folded into the
// run's error map. The status of the commands is not looked at: a test never fails
// on its own. Each returns 1, or 0 after a stop (ErrorCode 5).

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"

namespace velmira {

// Test 1 in batches of up to 128 blocks; percent from base to base + share.
int RunTest1(SortingRun& run, int percentBase, int percentShare, uint32_t totalBlocks);

// Test 2 in the program mode of the second MP digit: modes 0 and 1 in three
// sub-patterns over every third block (mode 1 pairs each block with the one half a
// chip enable above), modes 2 and 3 in two sub-patterns over the pairs (b, b + 1).
int RunTest2(SortingRun& run, int pass, int percentBase, int percentShare, uint32_t blocksPerCommand,
             uint32_t pageCount, uint32_t totalBlocks);

// Test 3 in batches of blocksPerCommand blocks: every result byte raises its page's
// entry of `map` (block x pages per block + TestPageList[j]) to at least that count.
int RunTest3(SortingRun& run, int pass, int percentBase, int percentShare, uint32_t blocksPerCommand,
             uint32_t pageCount, uint32_t totalBlocks, std::span<uint8_t> map);

// The entries of the first `blocks` x `pageCount` result bytes (block by block, pages
// in list order) folded into `map` from global block `firstBlock`; each block's worst
// count and its first page are handed to `worst` (block, page, count).
template <typename Worst>
void FoldTestResults(std::span<const uint8_t> results, uint32_t firstBlock, uint32_t blocks, uint32_t pageCount,
                     uint32_t pagesPerBlock, const PageListArray& list, std::span<uint8_t> map, Worst worst)
{
    std::size_t r = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint64_t base = static_cast<uint64_t>(firstBlock + i) * pagesPerBlock;
        uint8_t highest = 0;
        uint8_t highestPage = list[0];
        for (uint32_t j = 0; j < pageCount; ++j) {
            const uint8_t count = r < results.size() ? results[r] : 0;
            ++r;
            const uint64_t at = base + list[j];
            if (at < map.size() && map[at] < count)
                map[at] = count;
            if (count > highest) {
                highest = count;
                highestPage = list[j];
            }
        }
        worst(firstBlock + i, highestPage, highest);
    }
}

} // namespace velmira
