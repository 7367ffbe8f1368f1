/*
 * Finds by trial which pages can be written and still read back, and turns the result into a page
 * list. AutoSelectTestPages picks the sample blocks, has PageSelection::TestBlock work out a mask
 * for each, with '.' for usable and 'X' for not, and keeps the mask with the most dots. TestBlock
 * takes the pages in ascending order, because the trial of page p writes the earlier pages still
 * marked usable. ProbePageWrite does the single write with its read-back.
 */
#include "sorting/page_by_page.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

#include "drive/block_addresses.h"
#include "platform/clock.h"
#include "platform/log_format.h"
#include "sorting/hp_probe.h"

namespace velmira {

namespace {

constexpr uint32_t kProbeSectors = 4;

class PageSelection {
public:
    explicit PageSelection(SortingRun& run) : run_(run), drive_(run.Drive), pages_(run.Drive.Flash.PagesPerBlock) {}

    // The usable pages of sample block `b` of its chip enable (global block g); false
    // after a stop.
    bool TestBlock(uint32_t b, uint32_t g, std::string& mask);

private:
    bool PageUsable(uint32_t g, uint32_t p, std::string& mask);
    bool ReadsBack(uint32_t g, uint32_t p, const std::string& mask);

    SortingRun& run_;
    CDrive& drive_;
    uint32_t pages_;
    std::array<uint8_t, kProbeBytes> probe_{};
    // 512 bytes more than the probe data, for the spare read along with it.
    std::array<uint8_t, kProbeBytes + 512> read_{};
};

bool PageSelection::TestBlock(uint32_t b, uint32_t g, std::string& mask)
{
    // Starts with all pages usable; the pages after p keep their dot while p is tried, so
    // ReadsBack checks them as well.
    mask.assign(pages_, '.');
    for (uint32_t p = 0; p < pages_; ++p) {
        drive_.Display.SetStatusText(StrPrintf("Auto Test and Select Page-%04X:%d", b, p));
        if (drive_.Context().StopRequested()) {
            drive_.ErrorCode = kResultUserBreak;
            return false;
        }
        if (!PageUsable(g, p, mask))
            mask[p] = 'X';
    }
    // Leaves the block erased and not full of probe data.
    drive_.EraseBlock(BlockSectorAddress(drive_, g));
    return true;
}

bool PageSelection::PageUsable(uint32_t g, uint32_t p, std::string& mask)
{
    drive_.EraseBlock(BlockSectorAddress(drive_, g));
    // The erase wipes the earlier pages, so they are written again, with words made for this p. An
    // earlier page that now fails stays marked bad for the later trials, but only a failure of p
    // itself ends its trial here.
    for (uint32_t k = 0; k <= p; ++k) {
        if (mask[k] != '.')
            continue;
        FillProbePage(k, p, probe_);
        if (ProbePageWrite(drive_, PageSectorAddress(drive_, g, k), kProbeSectors, probe_) == 0) {
            mask[k] = 'X';
            if (k == p)
                return false;
        }
    }
    return ReadsBack(g, p, mask);
}

bool PageSelection::ReadsBack(uint32_t g, uint32_t p, const std::string& mask)
{
    for (uint32_t k = 0; k < pages_; ++k) {
        if (mask[k] != '.')
            continue;
        // A failed read of any usable page counts against p, the page under trial.
        if (drive_.ReadSectors(PageSectorAddress(drive_, g, k), kProbeSectors, read_, true) == 0)
            return false;
        const auto data = std::span<const uint8_t, kProbeBytes>(read_.data(), kProbeBytes);
        // k > p marks the pages not yet written in this round.
        if (ProbeDifferences(data, k, p, k > p) >= kProbeWordLimit)
            return false;
    }
    return true;
}

void LogMaskLine(CDrive& drive, const char* head, const std::string& mask)
{
    drive.LogText(head);
    drive.LogText(mask);
    drive.LogText("\r\n");
}

} // namespace

int ProbePageWrite(CDrive& drive, uint32_t sector, uint32_t sectorCount, std::span<const uint8_t> data)
{
    const std::size_t dataBytes = std::size_t{sectorCount} * 512;
    // One 512-byte spare for every 4 sectors: 4 sectors give 2048 data bytes and 2560 in all. The
    // spare part stays 0xFF.
    const std::size_t fullBytes = (sectorCount + sectorCount / 4) * std::size_t{512};
    if (data.size() < dataBytes || sectorCount == 0 || sectorCount > 255)
        return 0;
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(fullBytes, 0xFF);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    std::copy_n(data.begin(), dataBytes, buffer.begin());
    const auto count = static_cast<uint8_t>(sectorCount);
    drive.WriteSectors(sector, count, buffer, true);
    std::vector<uint8_t> back;
    try {
        back.assign(fullBytes, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    if (drive.ReadSectors(sector, count, back, true) == 0)
        return 0;
    // Only the data part is compared; the spare is left out.
    return std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(dataBytes), data.begin()) ? 1 : 0;
}

uint32_t AutoSelectTestPages(SortingRun& run, uint32_t& count, PageListArray& list)
{
    CDrive& drive = run.Drive;
    const FlashParams& flash = drive.Flash;
    const uint32_t pages = std::min<uint32_t>(flash.PagesPerBlock, kPageListEntries);
    drive.LogText("\r\n   >>> Auto test and select good page <<\r\n");
    const uint32_t start = StationClock().TickCount();
    count = 0;
    std::fill_n(list.begin(), pages, uint8_t{0});
    std::string bestMask(pages, 'X');
    uint32_t best = 0;

    // The spacing comes from the first chip enable and is used for the others too.
    const uint32_t step = SampleStep(flash.BlocksPerCE[0]);
    PageSelection selection(run);
    std::string mask;
    uint32_t firstOfCe = 0;
    bool allGood = false;
    for (int ce = 0; ce < kMaxChipEnables && !allGood; ++ce) {
        const uint32_t n = flash.BlocksPerCE[ce];
        for (uint32_t b = 0; b < n && !allGood; b += step) {
            const uint32_t g = firstOfCe + b;
            if (!selection.TestBlock(b, g, mask)) {
                std::fill_n(list.begin(), pages, uint8_t{0});
                count = 0;
                return 1;
            }
            if (run.DetailLog())
                LogMaskLine(drive, "      Possible Good Page[]=", mask);
            const auto j = static_cast<uint32_t>(std::count(mask.begin(), mask.end(), '.'));
            // Strictly more, so the earliest of equally good blocks gives the mask.
            if (j > best) {
                best = j;
                bestMask = mask;
            }
            drive.LogText(StrPrintf("   Block-%04X: find %3d good pages, Total %d pages good.\r\n", g, j, best));
            if (best == pages) {
                drive.LogText("   >>> All pages good, no more test <<<\r\n");
                allGood = true;
            }
        }
        firstOfCe += n;
    }
    if (run.DetailLog())
        LogMaskLine(drive, "   Page[]=", bestMask);

    // With all pages usable there is nothing to snap. The case also takes in zero pages, which
    // keeps the division by pages below from running.
    if (best == pages) {
        drive.LogText(StrPrintf("   >>> Full Pages Used (%d) <<<\r\n", pages));
    } else {
        const HalfPageMatch match = MatchHalfPageMask(bestMask, pages);
        for (int l = 0; l < kHalfPageLayoutCount; ++l) {
            drive.LogText(StrPrintf("      %d: Match=%3d (%d%%)", l, match.Matches[l], match.Matches[l] * 100 / pages));
            if (run.DetailLog())
                drive.LogText(CompareWithLayout(bestMask, l, pages));
            drive.LogText("\r\n");
        }
        if (match.Snapped) {
            drive.LogText(StrPrintf("   >>> Half-Page Table Match-%d <<<\r\n", match.Best));
            // The layout replaces the measured mask outright, so a page that failed can be
            // selected and a usable one left out.
            bestMask = std::string(HalfPageMask(match.Best).substr(0, pages));
        }
    }

    for (uint32_t p = 0; p < pages; ++p)
        if (bestMask[p] == '.')
            list[count++] = static_cast<uint8_t>(p);
    drive.LogText(StrPrintf("   Selected Page[%d]:", count));
    for (uint32_t i = 0; i < count; ++i)
        drive.LogText(StrPrintf("%d,", list[i]));
    const uint32_t seconds = (StationClock().TickCount() - start) / 1000;
    drive.LogText(StrPrintf("\r\n   $$$ Auto Page Selection takes %d sec $$$\r\n\r\n", seconds));
    return count;
}

} // namespace velmira
