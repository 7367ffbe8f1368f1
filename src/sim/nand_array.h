#pragma once
// The NAND flash behind a simulated controller: every chip enable's blocks, numbered
// globally in chip-enable order, with the rules of the real cells:
// - erase sets a whole block to 0xFF; program can only clear bits, so programming a
//   page again without an erase leaves the AND of both contents;
// - factory bad blocks, blocks whose erase fails and pages whose program fails
//   (FaultModel), pages that read back garbage after a number of reads, random bit flips;
// - a per-page error count (ErrorModel) that the controller's test programs report;
// - storage is sparse: a block costs a few bytes until a page of it is programmed, and
//   data bytes are kept only for pages the host wrote (in slabs, page_store.h). Pages
//   programmed by the test programs keep only the number of the pattern they hold.
//
// Each page has SectorsPerPage() x 512 data bytes and 16 spare bytes per sector (the four
// 16-byte spare areas of every 2 KB). Not thread-safe: the owning disk serialises access.

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/nand_geometry.h"
#include "sim/page_store.h"
#include "sim/sim_model.h"

namespace velmira::sim {

class BinaryReader;
class BinaryWriter;

inline constexpr uint8_t kUnreadableCount = 15;
// Block scan status bytes (see ScanStatus; the backup block is the controller's own).
inline constexpr uint8_t kScanGood = 0x00;
inline constexpr uint8_t kScanHoldsData = 0x55;
inline constexpr uint8_t kScanFactoryBad = 0xF0;
inline constexpr uint8_t kScanGrownBad = 0xE0;
inline constexpr uint8_t kScanBackupBlock = 0xBA;
inline constexpr std::size_t kPatternBytes = 1536;  // the test pattern window 0xA000..0xA5FF

class NandArray;
struct SortingBoardModel;

// Writes the sorting board's table of the model into a fresh array (nothing for
// BoardTable::None): title and bitmap page in the last block of chip enable 0.
void PlaceSortingBoardTable(NandArray& nand, const SortingBoardModel& board);

class NandArray {
public:
    NandArray(const NandGeometry& geometry, const ErrorModel& errors, const FaultModel& faults, uint64_t seed);
    // Its maps keep their nodes in the array's own pool, which a move takes along.
    NandArray(NandArray&&) = default;
    NandArray& operator=(NandArray&&) = delete;

    const NandGeometry& Geometry() const { return geometry_; }
    // The usable-page mask of the model's program disturbance (program_disturb.h);
    // empty = none.
    void SetDisturbMask(std::string mask) { disturbMask_ = std::move(mask); }

    // False when the erase failed (bad block, or an erase-fail fault).
    bool Erase(uint32_t block);
    // Programs sectors [sector, sector + count) of one page. spare: count x 16 bytes, or
    // null to leave the spare bytes as they are. False when the program failed.
    bool Program(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, const uint8_t* data,
                 const uint8_t* spare);
    // Whether sectors [sector, sector + count) of a page can take a program as they
    // are: the page is erased, or those sectors' data bytes are all 0xFF.
    bool SectorsBlank(uint32_t block, uint32_t page, uint32_t sector, uint32_t count) const;
    // New data for sectors of one page of a block being rewritten.
    struct SectorWrite {
        uint32_t page, sector, count;
        const uint8_t* data;
    };
    // The controller's rewrite of a block in place: it keeps every programmed page
    // (data and spare), erases the block and programs the pages back with the new
    // sectors. False when the erase or a program failed (the block's data is then lost).
    bool RewriteBlock(uint32_t block, std::span<const SectorWrite> writes);
    // Reads sectors of one page as the controller returns them (with its ECC applied).
    void Read(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, uint8_t* data, uint8_t* spare);
    // The same bytes as a look that counts as no read (no read disturb, no bit flips).
    void Peek(uint32_t block, uint32_t page, uint32_t sector, uint32_t count, uint8_t* data, uint8_t* spare) const;

    // Test programs: a page filled with a pattern (data byte i = pattern[i % 1536],
    // spare 0xFF). Programming a different pattern over it leaves the page unreadable.
    uint16_t InternPattern(std::span<const uint8_t, kPatternBytes> pattern);
    bool ProgramPattern(uint32_t block, uint32_t page, uint16_t pattern);
    // The controller's error count of one page read (0..14, 15 = unreadable; an erased
    // page reads 0). Counts as a read.
    uint8_t ErrorCount(uint32_t block, uint32_t page);

    // Block scan status: 0 good and erased, 0x55 good and holding data,
    // 0xF0 factory bad, 0xE0 gone bad (erase or program failed).
    uint8_t ScanStatus(uint32_t block) const;
    bool IsFactoryBad(uint32_t block) const;
    bool IsGrownBad(uint32_t block) const { return blocks_[block].grownBad != 0; }
    bool HoldsData(uint32_t block) const;
    bool PageProgrammed(uint32_t block, uint32_t page) const;
    // Whether any block was ever erased or programmed (the flash is no longer as it
    // left the factory).
    bool Touched() const;
    bool IsSilentBad(uint32_t block) const;
    // Whether sector 0's spare area of a host-written page begins with `prefix`
    // (a look at the cells that counts as no read).
    bool SpareBeginsWith(uint32_t block, uint32_t page, std::span<const uint8_t> prefix) const;
    uint32_t EraseCount(uint32_t block) const { return blocks_[block].eraseCount; }

    // Bytes this array holds on the heap (for the memory goal and `sim inspect`).
    std::size_t MemoryBytes() const;
    std::size_t DataPageCount() const { return data_.size(); }

    void Save(BinaryWriter& out) const;
    // Loading into a fresh array: the "NAND" section, then every "PAGE" section, then
    // the check that every written page got its bytes. False with a reason on damage.
    bool Load(BinaryReader& in, std::string* error);
    bool LoadPageRun(BinaryReader& in, std::string* error);
    bool CheckLoaded(std::string* error) const;

private:
    enum Kind : uint8_t { kErased = 0, kData = 1, kPattern = 2, kGarbage = 3 };
    struct PageSlot {
        uint8_t kind = kErased;
        uint8_t mask = 0;      // sectors programmed since the last erase
        uint16_t pattern = 0;
    };
    struct Block {
        uint32_t eraseCount = 0;
        uint8_t grownBad = 0;
        PageSlot* pages = nullptr;  // from slotStore_; null while every page is erased
    };

    uint64_t PageIndex(uint32_t block, uint32_t page) const
    {
        return static_cast<uint64_t>(block) * geometry_.pagesPerBlock + page;
    }
    uint32_t PageBytesWithSpare() const { return geometry_.SectorsPerPage() * (512 + 16); }
    PageSlot& Slot(uint32_t block, uint32_t page);
    // A block's page slots, all erased.
    PageSlot* NewSlots();
    // Forgets a page's data bytes (its buffer goes back to the store).
    void DropData(uint64_t index);
    uint64_t Hash(uint64_t what, uint64_t a, uint64_t b = 0) const;
    bool IsWeakPage(uint32_t page) const;
    uint8_t ModelCount(uint32_t block, uint32_t page) const;
    // The extra error a test pattern brings out on a page (0 or 1).
    uint8_t PatternCount(uint32_t block, uint32_t page, uint16_t pattern) const;
    void AddPatternKey();
    bool ReadsGarbage(uint32_t block, uint32_t page, bool countRead);
    bool ReadsGarbageNow(uint32_t block, uint32_t page) const;
    // A page's bytes (data, then spare) as a read returns them before bit flips.
    void ReadBytes(uint32_t block, uint32_t page, bool garbage, std::vector<uint8_t>& bytes) const;
    // A program-fail fault strikes this page: it reads back garbage and its block is bad.
    bool ProgramFails(uint32_t block, uint32_t page, PageSlot& slot);
    void Materialize(const PageSlot& slot, uint32_t block, uint32_t page, uint8_t* bytes) const;
    void Damage(uint8_t* bytes, std::size_t length, uint64_t salt) const;
    // Programming `page` disturbs the host data of a page below it (program_disturb.h).
    void Disturb(uint32_t block, uint32_t page);

    NandGeometry geometry_;
    ErrorModel errors_;
    FaultModel faults_;
    uint64_t seed_;
    std::vector<Block> blocks_;
    PageStore slotStore_;  // the page slots of the blocks
    PageStore store_;      // the buffers of data_
    std::vector<uint8_t> rewriteImage_;  // RewriteBlock's scratch image of one block
    // The nodes of data_ and reads_ come from pooled chunks, not one heap block each.
    std::unique_ptr<std::pmr::unsynchronized_pool_resource> nodePool_ =
        std::make_unique<std::pmr::unsynchronized_pool_resource>();
    std::pmr::unordered_map<uint64_t, uint8_t*> data_{nodePool_.get()};  // by page index: data then spare
    std::vector<std::array<uint8_t, kPatternBytes>> patterns_;
    std::vector<uint64_t> patternKeys_;  // a hash of each pattern's bytes (not of its number)
    std::pmr::unordered_map<uint64_t, uint32_t> reads_{nodePool_.get()};  // read counts of read-garbage pages
    uint64_t flipCounter_ = 0;
    std::string disturbMask_;
    // A page as a read returns it, kept between reads (a read allocates nothing).
    mutable std::vector<uint8_t> readScratch_;
};

} // namespace velmira::sim
