/*
 * Simulates a NAND flash whose faults repeat for the same seed. Each block has an erase count, a
 * grown-bad mark and, once programmed, a slot per page; the slot's kind says whether the page is
 * erased, stored in data_, a shared pattern or generated noise. Program, ProgramPattern and Erase
 * change the kinds, Materialize turns a slot into bytes, and Read and Peek lay errors over them.
 * Outside loading, a page has an entry in data_ exactly while its kind is kData. A saved state
 * comes back through Load, then LoadPageRun for the page runs, then CheckLoaded.
 */
#include "sim/nand_array.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/binary_io.h"
#include "sim/program_disturb.h"

namespace velmira::sim {

namespace {

// Programming only clears bits: each byte becomes old AND new. Eight bytes at a time,
// which the compiler cannot do by itself while the two buffers might overlap.
void ProgramBits(uint8_t* stored, const uint8_t* data, std::size_t length)
{
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, stored + i, 8);
        std::memcpy(&b, data + i, 8);
        a &= b;
        std::memcpy(stored + i, &a, 8);
    }
    // Takes the last bytes when the length is no multiple of 8. Program passes 512 and 16, which
    // the loop above covers whole.
    for (; i < length; ++i)
        stored[i] &= data[i];
}

// One SplitMix64 step. It maps different inputs to different outputs, so chaining it in Hash loses
// nothing at each step.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Hash-chosen salts, one per kind of decision.
enum Salt : uint64_t {
    // The numbers feed Hash, so renumbering a salt changes which blocks and pages fail for a given
    // seed. Save does not write those choices, so a saved flash would come back with other bad
    // blocks; add new salts at the end.
    kSaltCount = 1,
    kSaltWeakBlock,
    kSaltFactoryBad,
    kSaltEraseFail,
    kSaltProgramFail,
    kSaltReadGarbage,
    kSaltGarbage,
    kSaltDamage,
    kSaltFlip,
    kSaltPattern,
    kSaltWeakFail,
    kSaltDisturb,
};

} // namespace

NandArray::NandArray(const NandGeometry& geometry, const ErrorModel& errors, const FaultModel& faults, uint64_t seed)
    : geometry_(geometry), errors_(errors), faults_(faults), seed_(seed), blocks_(geometry.TotalBlocks()),
      slotStore_(geometry.pagesPerBlock * sizeof(PageSlot), geometry.TotalBlocks()),
      store_(PageBytesWithSpare(), uint64_t{geometry.TotalBlocks()} * geometry.pagesPerBlock)
{
    // IsSilentBad does a binary search, which needs the list in order.
    std::sort(faults_.silentBadBlocks.begin(), faults_.silentBadBlocks.end());
}

// Erase, Program and ErrorCount do not consult this list. ReadBytes does, so the loss shows only
// in the data that comes back.
bool NandArray::IsSilentBad(uint32_t block) const
{
    return std::binary_search(faults_.silentBadBlocks.begin(), faults_.silentBadBlocks.end(), block);
}

bool NandArray::PageProgrammed(uint32_t block, uint32_t page) const
{
    const Block& b = blocks_[block];
    return b.pages && b.pages[page].kind != kErased;
}

bool NandArray::Touched() const
{
    // The erase count outlives the pages, so a block that was programmed and then erased still
    // counts as touched. Attempts on a factory-bad block leave no trace here, because they are
    // refused before slots are made.
    for (const Block& b : blocks_)
        if (b.eraseCount != 0 || b.pages)
            return true;
    return false;
}

bool NandArray::SectorsBlank(uint32_t block, uint32_t page, uint32_t sector, uint32_t count) const
{
    const Block& b = blocks_[block];
    if (!b.pages || b.pages[page].kind == kErased)
        return true;
    // Pattern and noise pages count as programmed without a look at their bytes. A data page is
    // judged by the bytes of the asked sectors alone, so with sectors 0 and 1 written, sectors 2
    // and 3 can still be blank; the spare is not examined.
    if (b.pages[page].kind != kData)
        return false;
    const uint8_t* bytes = data_.at(PageIndex(block, page)) + sector * 512;
    return std::all_of(bytes, bytes + count * 512, [](uint8_t v) { return v == 0xFF; });
}

// Builds the block's new image in memory, erases the block and programs the used pages back. The
// image comes from Materialize and not from Read, so it takes on no modelled read errors and
// advances no read counters. Pattern pages come back as data pages.
bool NandArray::RewriteBlock(uint32_t block, std::span<const SectorWrite> writes)
{
    const uint32_t pages = geometry_.pagesPerBlock;
    const uint32_t total = PageBytesWithSpare();
    // One block's image, kept for the next rewrite (every page of it is written below).
    std::vector<uint8_t>& image = rewriteImage_;
    image.resize(static_cast<std::size_t>(pages) * total);
    std::vector<bool> used(pages, false);
    const Block& b = blocks_[block];
    for (uint32_t p = 0; p < pages; ++p)
        if (b.pages && b.pages[p].kind != kErased) {
            Materialize(b.pages[p], block, p, image.data() + p * total);
            used[p] = true;
        } else {
            std::memset(image.data() + p * total, 0xFF, total);
        }
    for (const SectorWrite& w : writes) {
        // A plain copy may set bits as well as clear them, because the erase comes between the old
        // contents and this image.
        std::memcpy(image.data() + w.page * total + w.sector * 512, w.data, w.count * 512);
        used[w.page] = true;
    }
    // A failed erase leaves the old pages in place, so the block still holds what it held before
    // the write.
    if (!Erase(block))
        return false;
    bool ok = true;
    for (uint32_t p = 0; p < pages; ++p)
        if (used[p]) {
            uint8_t* bytes = image.data() + p * total;
            // A failed page does not stop the loop: the remaining pages are still programmed back,
            // so only the failing ones are lost.
            ok = Program(block, p, 0, geometry_.SectorsPerPage(), bytes, bytes + geometry_.pageBytes) && ok;
        }
    return ok;
}

// The salt sits in the top byte, so the same block and page give unrelated answers to different
// questions. The offset on b keeps a zero second argument from entering as plain zero.
uint64_t NandArray::Hash(uint64_t what, uint64_t a, uint64_t b) const
{
    return Mix(Mix(Mix(seed_ ^ (what << 56)) ^ a) ^ (b + 0x632BE59BD9B4E019ull));
}

NandArray::PageSlot* NandArray::NewSlots()
{
    auto* slots = reinterpret_cast<PageSlot*>(slotStore_.Take());
    // The store hands out raw bytes, so the slots are constructed here before anyone reads a kind.
    // Erase gives the memory back.
    std::uninitialized_fill_n(slots, geometry_.pagesPerBlock, PageSlot{});
    return slots;
}

// Returns the page's buffer but leaves its slot alone. The caller must change the kind or release
// the slots afterwards, since Materialize looks up data_ for any slot that still says kData.
void NandArray::DropData(uint64_t index)
{
    const auto found = data_.find(index);
    if (found == data_.end())
        return;
    store_.Give(found->second);
    data_.erase(found);
}

NandArray::PageSlot& NandArray::Slot(uint32_t block, uint32_t page)
{
    // Creates the block's slots on first use, which already makes the block count as touched. Code
    // that only looks must test b.pages instead of calling this.
    Block& b = blocks_[block];
    if (!b.pages)
        b.pages = NewSlots();
    return b.pages[page];
}

bool NandArray::IsFactoryBad(uint32_t block) const
{
    // Block 0 is exempt. For the others a setting of 5 picks the blocks whose hash modulo 1000 is
    // 0 to 4, about one in 200, with the same answer on each call.
    return block != 0 && Hash(kSaltFactoryBad, block) % 1000 < faults_.factoryBadPermille;
}

bool NandArray::HoldsData(uint32_t block) const
{
    const Block& b = blocks_[block];
    if (!b.pages)
        return false;
    for (uint32_t p = 0; p < geometry_.pagesPerBlock; ++p)
        if (b.pages[p].kind != kErased)
            return true;
    return false;
}

bool NandArray::SpareBeginsWith(uint32_t block, uint32_t page, std::span<const uint8_t> prefix) const
{
    const Block& b = blocks_[block];
    // The limit of 16 keeps the comparison inside the first sector's spare area. The stored bytes
    // are compared directly, with no read errors applied.
    if (!b.pages || b.pages[page].kind != kData || prefix.size() > 16)
        return false;
    const uint8_t* spare = data_.at(PageIndex(block, page)) + geometry_.pageBytes;
    return std::equal(prefix.begin(), prefix.end(), spare);
}

uint8_t NandArray::ScanStatus(uint32_t block) const
{
    // Bad marks win over contents: a grown-bad block that still holds pages is reported as grown
    // bad.
    if (IsFactoryBad(block))
        return kScanFactoryBad;
    if (IsGrownBad(block))
        return kScanGrownBad;
    return HoldsData(block) ? kScanHoldsData : kScanGood;
}

bool NandArray::Erase(uint32_t block)
{
    Block& b = blocks_[block];
    if (IsFactoryBad(block))
        return false;
    // The hash picks the blocks that will fail and the count says when. With eraseFailAfter at 3
    // the first three erases succeed and the fourth fails, as does each later one, because a
    // failure does not raise the count.
    if (faults_.eraseFailPermille != 0 && Hash(kSaltEraseFail, block) % 1000 < faults_.eraseFailPermille &&
        b.eraseCount >= faults_.eraseFailAfter) {
        b.grownBad = 1;
        return false;
    }
    if (b.pages) {
        // The kinds are needed to find the stored pages, so the data goes back before the slots
        // do.
        for (uint32_t p = 0; p < geometry_.pagesPerBlock; ++p)
            if (b.pages[p].kind == kData)
                DropData(PageIndex(block, p));
        slotStore_.Give(reinterpret_cast<uint8_t*>(b.pages));
        b.pages = nullptr;
    }
    ++b.eraseCount;
    return true;
}

// Gives the page as its cells hold it, data and spare, before any read error. bytes must have room
// for PageBytesWithSpare().
void NandArray::Materialize(const PageSlot& slot, uint32_t block, uint32_t page, uint8_t* bytes) const
{
    const uint32_t dataBytes = geometry_.pageBytes;
    const uint32_t total = PageBytesWithSpare();
    switch (slot.kind) {
    case kErased:
        std::memset(bytes, 0xFF, total);
        break;
    case kData:
        std::memcpy(bytes, data_.at(PageIndex(block, page)), total);
        break;
    case kPattern: {
        const auto& pattern = patterns_[slot.pattern];
        for (uint32_t i = 0; i < dataBytes; ++i)
            bytes[i] = pattern[i % kPatternBytes];
        std::memset(bytes + dataBytes, 0xFF, total - dataBytes);
        break;
    }
    case kGarbage: {
        // The noise is derived from the address, so a page shows the same noise each time and
        // nothing has to be stored for it.
        uint64_t x = Hash(kSaltGarbage, block, page);
        for (uint32_t i = 0; i < total; i += 8) {
            x = Mix(x);
            std::memcpy(bytes + i, &x, std::min<uint32_t>(8, total - i));
        }
        break;
    }
    }
}

// Stores count sectors starting at sector; data holds 512 bytes for each, and spare 16 each or is
// null to leave the spare cells alone. The range is not checked here, so the caller must keep
// sector + count within the page.
bool NandArray::Program(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, const uint8_t* data,
                        const uint8_t* spare)
{
    if (IsFactoryBad(block))
        return false;
    PageSlot& slot = Slot(block, page);
    if (ProgramFails(block, page, slot))
        return false;
    auto& stored = data_[PageIndex(block, page)];
    // An erased page is all ones, so programming all of it is a copy.
    const bool copy = !stored && slot.kind == kErased && sector == 0 && count == geometry_.SectorsPerPage() && spare;
    if (!stored) {
        stored = store_.Take();
        if (copy) {
            std::memcpy(stored, data, geometry_.pageBytes);
            std::memcpy(stored + geometry_.pageBytes, spare, static_cast<std::size_t>(count) * 16);
        } else {
            // The buffer must start with what the cells already hold, such as a pattern, because
            // the new bits are ANDed into it.
            Materialize(slot, block, page, stored);
        }
    }
    uint8_t* pageData = stored;
    uint8_t* pageSpare = pageData + geometry_.pageBytes;
    for (uint32_t s = 0; s < count; ++s) {
        if (!copy) {
            ProgramBits(pageData + (sector + s) * 512, data + s * 512, 512);
            if (spare)
                ProgramBits(pageSpare + (sector + s) * 16, spare + s * 16, 16);
        }
        // One bit per sector: programming sectors 2 and 3 adds 0x0C.
        slot.mask = static_cast<uint8_t>(slot.mask | (1u << (sector + s)));
    }
    // Set only now, because Materialize above goes by the old kind. With kData already set it
    // would copy the new buffer onto itself and leave it unfilled.
    slot.kind = kData;
    if (!disturbMask_.empty())
        Disturb(block, page);
    return true;
}

void NandArray::Disturb(uint32_t block, uint32_t page)
{
    const Block& b = blocks_[block];
    // Only data pages with a sector programmed can be chosen. The damage goes into the stored
    // bytes, so it lasts until the block is erased, and its seed is the page being programmed, not
    // the victim.
    const std::optional<uint32_t> victim = DisturbedPage(disturbMask_, page, [&](uint32_t k) {
        return b.pages && b.pages[k].kind == kData && b.pages[k].mask != 0;
    });
    if (!victim)
        return;
    auto found = data_.find(PageIndex(block, *victim));
    if (found != data_.end())
        DisturbPageData(found->second, geometry_.pageBytes, Hash(kSaltDisturb, PageIndex(block, page)));
}

// Not a mere test: on a failure it turns the page into noise and marks the block grown bad. Page
// and erase count decide, so the same page fails again after an erase.
bool NandArray::ProgramFails(uint32_t block, uint32_t page, PageSlot& slot)
{
    if (faults_.programFailPpm == 0 || Hash(kSaltProgramFail, block, page) % 1000000 >= faults_.programFailPpm ||
        blocks_[block].eraseCount < faults_.programFailAfter)
        return false;
    if (slot.kind == kData)
        DropData(PageIndex(block, page));
    slot.kind = kGarbage;
    blocks_[block].grownBad = 1;
    return true;
}

uint16_t NandArray::InternPattern(std::span<const uint8_t, kPatternBytes> pattern)
{
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        if (std::memcmp(patterns_[i].data(), pattern.data(), kPatternBytes) == 0)
            return static_cast<uint16_t>(i);
    // 0xFFFF means the table is full. It can never be a valid index, so ProgramPattern refuses it.
    if (patterns_.size() >= 0xFFFF)
        return 0xFFFF;
    patterns_.emplace_back();
    std::memcpy(patterns_.back().data(), pattern.data(), kPatternBytes);
    AddPatternKey();
    return static_cast<uint16_t>(patterns_.size() - 1);
}

bool NandArray::ProgramPattern(uint32_t block, uint32_t page, uint16_t pattern)
{
    if (IsFactoryBad(block) || pattern >= patterns_.size())
        return false;
    PageSlot& slot = Slot(block, page);
    if (ProgramFails(block, page, slot))
        return false;
    // An erased page takes the pattern as an index, with no page buffer. The same pattern again
    // changes nothing; anything else on the page turns it into noise.
    if (slot.kind == kErased) {
        slot.kind = kPattern;
        slot.pattern = pattern;
        slot.mask = static_cast<uint8_t>((1u << geometry_.SectorsPerPage()) - 1);
    } else if (!(slot.kind == kPattern && slot.pattern == pattern)) {
        if (slot.kind == kData)
            DropData(PageIndex(block, page));
        slot.kind = kGarbage;  // a second, different program over the cells
    }
    return true;
}

void NandArray::AddPatternKey()
{
    // Works on the first pattern without a key, so it must run once after each pattern is added.
    // It takes 8 bytes at a time and relies on the pattern length being a multiple of 8.
    const auto& bytes = patterns_[patternKeys_.size()];
    uint64_t key = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        key = Mix(key ^ word);
    }
    patternKeys_.push_back(key);
}

bool NandArray::IsWeakPage(uint32_t page) const
{
    const uint32_t pages = geometry_.pagesPerBlock;
    switch (errors_.weakPages) {
    case WeakPages::None: return false;
    case WeakPages::Odd: return (page & 1) != 0;
    case WeakPages::Even: return (page & 1) == 0;
    // Pages 4, 5, 8, 9, 12, 13 and so on, plus the last two pages of the block.
    case WeakPages::Upper: return page + 2 >= pages || (page >= 4 && (page % 4) < 2);
    // Pages 2 to 5, then 8, 9, 12, 13 and so on.
    case WeakPages::OutsideIm: return page >= 2 && (page < 6 || (page % 4) < 2);
    case WeakPages::PastQuarter: return page >= pages / 4;
    case WeakPages::PastEighth: return page >= pages / 8;
    }
    return false;
}

uint8_t NandArray::PatternCount(uint32_t block, uint32_t page, uint16_t pattern) const
{
    if (errors_.patternPermille == 0 || pattern >= patternKeys_.size())
        return 0;
    return Hash(kSaltPattern, PageIndex(block, page), patternKeys_[pattern]) % 1000 < errors_.patternPermille ? 1 : 0;
}

uint8_t NandArray::ModelCount(uint32_t block, uint32_t page) const
{
    if (IsFactoryBad(block) || IsGrownBad(block))
        return kUnreadableCount;
    const uint64_t h = Hash(kSaltCount, block, page);
    if (h % 1000000 < errors_.unreadablePpm)
        return kUnreadableCount;
    // Different parts of the one hash serve the separate decisions. The cube favours low counts:
    // with a spread of 7, r = 499 gives 0, r = 500 gives 1 and r = 999 gives 7.
    const uint64_t r = (h >> 20) % 1000;
    uint32_t count = static_cast<uint32_t>((errors_.spread + 1u) * r * r * r / 1000000000ull);
    if (IsWeakPage(page)) {
        count += errors_.weakExtra;
        // One more than the ECC corrects, which is enough for ReadBytes to damage the page.
        if (errors_.weakFailPermille != 0 && Hash(kSaltWeakFail, block, page) % 1000 < errors_.weakFailPermille)
            count = std::max<uint32_t>(count, errors_.eccLimit + 1u);
    }
    if (errors_.weakBlockPermille != 0 && Hash(kSaltWeakBlock, block) % 1000 < errors_.weakBlockPermille)
        count += errors_.weakBlockExtra;
    const uint64_t wear = static_cast<uint64_t>(blocks_[block].eraseCount + errors_.initialWear) * errors_.wearPer1000;
    count += static_cast<uint32_t>(wear / 1000);
    // The remainder becomes a chance: a wear of 4500 adds 4 errors to each page and a fifth to
    // about half of them.
    if (wear % 1000 > (h >> 40) % 1000)
        ++count;
    // Kept below kUnreadableCount, so a high count is not taken for an unreadable page.
    return static_cast<uint8_t>(std::min<uint32_t>(count, kUnreadableCount - 1));
}

bool NandArray::ReadsGarbage(uint32_t block, uint32_t page, bool countRead)
{
    if (faults_.readGarbagePpm == 0 || Hash(kSaltReadGarbage, block, page) % 1000000 >= faults_.readGarbagePpm)
        return false;
    // Only pages the hash picked get a counter. With readGarbageAfter at 2, the first two reads
    // are good and the third is garbage; Erase does not reset the count.
    uint32_t& reads = reads_[PageIndex(block, page)];
    if (countRead)
        ++reads;
    return reads > faults_.readGarbageAfter;
}

uint8_t NandArray::ErrorCount(uint32_t block, uint32_t page)
{
    const Block& b = blocks_[block];
    const uint8_t kind = b.pages ? b.pages[page].kind : static_cast<uint8_t>(kErased);
    // ReadsGarbage is called first so that asking for the error count also counts as a read, even
    // on a page that is already noise.
    if (ReadsGarbage(block, page, true) || kind == kGarbage)
        return kUnreadableCount;
    if (kind == kErased)
        return IsFactoryBad(block) || IsGrownBad(block) ? kUnreadableCount : 0;
    const uint8_t count = ModelCount(block, page);
    // Stops here when adding the pattern's extra error could reach the unreadable mark.
    if (kind != kPattern || count >= kUnreadableCount - 1)
        return count;
    return static_cast<uint8_t>(count + PatternCount(block, page, b.pages[page].pattern));
}

void NandArray::Damage(uint8_t* bytes, std::size_t length, uint64_t salt) const
{
    // More errors than the ECC corrects: a few bits wrong in every sector.
    for (std::size_t s = 0; s < length; s += 512) {
        // The salt is the page index, so repeated reads show the same damage. Two of the 24 flips
        // may hit the same bit and cancel out.
        uint64_t x = Hash(kSaltDamage, salt, s);
        for (int k = 0; k < 24; ++k) {
            x = Mix(x);
            const std::size_t at = s + x % std::min<std::size_t>(512, length - s);
            bytes[at] ^= static_cast<uint8_t>(1u << ((x >> 32) & 7));
        }
    }
}

bool NandArray::ReadsGarbageNow(uint32_t block, uint32_t page) const
{
    // Must pick the same pages as ReadsGarbage, but neither counts the read nor creates a counter.
    if (faults_.readGarbagePpm == 0 || Hash(kSaltReadGarbage, block, page) % 1000000 >= faults_.readGarbagePpm)
        return false;
    const auto it = reads_.find(PageIndex(block, page));
    return it != reads_.end() && it->second > faults_.readGarbageAfter;
}

void NandArray::ReadBytes(uint32_t block, uint32_t page, bool garbage, std::vector<uint8_t>& bytes) const
{
    const Block& b = blocks_[block];
    const PageSlot slot = b.pages ? b.pages[page] : PageSlot{};
    bytes.resize(PageBytesWithSpare());
    Materialize(slot, block, page, bytes.data());
    // Garbage replaces data and spare alike, while damage touches only the data and leaves the
    // spare readable. Erased pages are not damaged.
    if (garbage) {
        Materialize(PageSlot{kGarbage, 0, 0}, block, page, bytes.data());
    } else if (slot.kind != kErased && (ModelCount(block, page) > errors_.eccLimit || IsSilentBad(block))) {
        Damage(bytes.data(), geometry_.pageBytes, PageIndex(block, page));
    }
}

void NandArray::Peek(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, uint8_t* data,
                     uint8_t* spare) const
{
    // Peek and Read share this buffer, so calls on one array must not overlap, even though Peek is
    // const.
    std::vector<uint8_t>& bytes = readScratch_;
    ReadBytes(block, page, ReadsGarbageNow(block, page), bytes);
    std::memcpy(data, bytes.data() + sector * 512, count * 512);
    if (spare)
        std::memcpy(spare, bytes.data() + geometry_.pageBytes + sector * 16, count * 16);
}

void NandArray::Read(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, uint8_t* data, uint8_t* spare)
{
    std::vector<uint8_t>& bytes = readScratch_;
    ReadBytes(block, page, ReadsGarbage(block, page, true), bytes);
    std::memcpy(data, bytes.data() + sector * 512, count * 512);
    if (spare)
        std::memcpy(spare, bytes.data() + geometry_.pageBytes + sector * 16, count * 16);
    if (faults_.bitFlipPpm != 0) {
        for (uint32_t i = 0; i < count * 512; ++i) {
            // The counter gives each byte read a new draw, so reading again flips other bits. Save
            // keeps it, so the sequence goes on after a load.
            const uint64_t x = Hash(kSaltFlip, ++flipCounter_);
            if (x % 1000000 < faults_.bitFlipPpm)
                data[i] ^= static_cast<uint8_t>(1u << ((x >> 32) & 7));
        }
    }
}

std::size_t NandArray::MemoryBytes() const
{
    // An estimate: map entries are counted at a flat size, while page buffers and slots come from
    // what the stores hold.
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + slotStore_.HeldBytes();
    bytes += data_.size() * 64 + store_.HeldBytes();
    bytes += patterns_.size() * kPatternBytes;
    bytes += reads_.size() * 32;
    return bytes;
}

// State file sections: "NAND" (geometry check, erase counts, flags, page slots of the
// blocks that have them, patterns, read counts) and "PAGE" runs (data pages).
void NandArray::Save(BinaryWriter& out) const
{
    out.BeginSection("NAND");
    out.U32(geometry_.TotalBlocks());
    out.U32(geometry_.pagesPerBlock);
    out.U32(geometry_.pageBytes);
    for (const Block& b : blocks_) {
        out.U32(b.eraseCount);
        // Bit 0 is the grown-bad mark and bit 1 says that page slots follow, so Load refuses a
        // value above 3.
        out.U8(static_cast<uint8_t>(b.grownBad | (b.pages ? 2 : 0)));
        if (b.pages)
            for (uint32_t p = 0; p < geometry_.pagesPerBlock; ++p) {
                out.U8(b.pages[p].kind);
                out.U8(b.pages[p].mask);
                out.U16(b.pages[p].pattern);
            }
    }
    out.U32(static_cast<uint32_t>(patterns_.size()));
    for (const auto& p : patterns_)
        out.Bytes(p.data(), p.size());
    out.U32(static_cast<uint32_t>(reads_.size()));
    for (const auto& [index, count] : reads_) {
        out.U64(index);
        out.U32(count);
    }
    out.U64(flipCounter_);
    out.EndSection();

    std::vector<uint64_t> pages;
    pages.reserve(data_.size());
    for (const auto& entry : data_)
        pages.push_back(entry.first);
    // Sorted so that the order in the file does not depend on the map. The pages then go out in
    // runs of up to 512: 1300 pages make runs of 512, 512 and 276.
    std::sort(pages.begin(), pages.end());
    constexpr std::size_t kRun = 512;
    for (std::size_t i = 0; i < pages.size(); i += kRun) {
        out.BeginSection("PAGE");
        const std::size_t n = std::min(kRun, pages.size() - i);
        out.U32(static_cast<uint32_t>(n));
        for (std::size_t k = i; k < i + n; ++k) {
            out.U64(pages[k]);
            out.Bytes(data_.at(pages[k]), PageBytesWithSpare());
        }
        out.EndSection();
    }
}

bool NandArray::Load(BinaryReader& in, std::string* error)
{
    auto fail = [&](const char* why) {
        in.Fail(why);
        if (error)
            *error = in.Error();
        return false;
    };
    uint32_t blocks = 0, ppb = 0, pageBytes = 0;
    if (!in.U32(blocks) || !in.U32(ppb) || !in.U32(pageBytes))
        return fail("the flash record is cut short");
    // Checked before anything is cleared, so a file for another geometry leaves the array as it
    // was.
    if (blocks != geometry_.TotalBlocks() || ppb != geometry_.pagesPerBlock || pageBytes != geometry_.pageBytes)
        return fail("the flash record does not match the model's geometry");
    // The file holds the whole flash: nothing the array held before stays.
    data_.clear();
    store_.Clear();
    slotStore_.Clear();
    reads_.clear();
    for (uint32_t i = 0; i < blocks; ++i) {
        Block& b = blocks_[i];
        b.pages = nullptr;
        uint8_t flags = 0;
        if (!in.U32(b.eraseCount) || !in.U8(flags) || flags > 3)
            return fail("a block record is damaged");
        b.grownBad = flags & 1;
        if (flags & 2) {
            b.pages = NewSlots();
            for (uint32_t p = 0; p < ppb; ++p) {
                PageSlot& s = b.pages[p];
                if (!in.U8(s.kind) || !in.U8(s.mask) || !in.U16(s.pattern) || s.kind > kGarbage)
                    return fail("a page record is damaged");
            }
        }
    }
    uint32_t patternCount = 0;
    // The count is checked against the bytes left before the table is resized, so a damaged count
    // cannot ask for more patterns than the file could hold. The keys are not in the file and are
    // worked out again below.
    if (!in.U32(patternCount) || patternCount > 0xFFFF || patternCount * kPatternBytes > in.Left())
        return fail("the pattern table is damaged");
    patterns_.resize(patternCount);
    patternKeys_.clear();
    for (auto& p : patterns_)
        in.Bytes(p.data(), p.size());
    while (patternKeys_.size() < patterns_.size())
        AddPatternKey();
    uint32_t readCount = 0;
    // Each record takes 12 bytes, 8 for the index and 4 for the count.
    if (!in.U32(readCount) || static_cast<uint64_t>(readCount) * 12 > in.Left())
        return fail("the read counters are damaged");
    for (uint32_t i = 0; i < readCount; ++i) {
        uint64_t index = 0;
        uint32_t count = 0;
        if (!in.U64(index) || !in.U32(count))
            return fail("the read counters are damaged");
        reads_[index] = count;
    }
    if (!in.U64(flipCounter_) || in.Left() != 0)
        return fail("the flash record has trailing bytes");
    // Every pattern page must name a pattern that exists.
    for (const Block& b : blocks_)
        if (b.pages)
            for (uint32_t p = 0; p < ppb; ++p)
                if (b.pages[p].kind == kPattern && b.pages[p].pattern >= patterns_.size())
                    return fail("a page names a pattern that is not stored");
    return true;
}

bool NandArray::LoadPageRun(BinaryReader& in, std::string* error)
{
    auto fail = [&](const char* why) {
        in.Fail(why);
        if (error)
            *error = in.Error();
        return false;
    };
    uint32_t n = 0;
    // The run must fill its section exactly: two pages of 8448 bytes with their 8-byte indexes
    // need 16912 bytes.
    if (!in.U32(n) || static_cast<uint64_t>(n) * (8 + PageBytesWithSpare()) != in.Left())
        return fail("a page run is damaged");
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t index = 0;
        in.U64(index);
        if (index >= geometry_.TotalPages())
            return fail("a stored page lies outside the flash");
        const Block& b = blocks_[index / geometry_.pagesPerBlock];
        // Needs the slots that Load restored, so the page runs must come after it. The index
        // splits into block and page: with 128 pages per block, index 300 is page 44 of block 2.
        if (!b.pages || b.pages[index % geometry_.pagesPerBlock].kind != kData)
            return fail("a stored page belongs to no written page");
        uint8_t*& bytes = data_[index];
        if (!bytes)
            bytes = store_.Take();
        in.Bytes(bytes, PageBytesWithSpare());
    }
    return in.Ok();
}

// The other half of LoadPageRun's check: that one refuses data without a written page, this one a
// written page without data. Call it after the last run, since until then pages may still be on
// their way.
bool NandArray::CheckLoaded(std::string* error) const
{
    for (uint32_t block = 0; block < blocks_.size(); ++block) {
        const Block& b = blocks_[block];
        if (!b.pages)
            continue;
        for (uint32_t p = 0; p < geometry_.pagesPerBlock; ++p)
            if (b.pages[p].kind == kData && data_.count(PageIndex(block, p)) == 0) {
                if (error)
                    *error = "a written page's data is missing from the file";
                return false;
            }
    }
    return true;
}

} // namespace velmira::sim
