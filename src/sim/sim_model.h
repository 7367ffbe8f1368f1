#pragma once
// What a simulated disk is made of: the controller's firmware byte and inquiry strings,
// the NAND chips behind it (ID bytes per chip enable) and the presence timings.
// A model is a plain value; data/sim/*.ini describes the shipped ones.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/program_disturb.h"

namespace velmira::sim {

inline constexpr int kMaxChipEnables = 8;

using ChipId = std::array<uint8_t, 5>;

// Which pages of an MLC block are weaker than the rest.
// Each kind leaves one page set of the reduced page modes whole: Odd the even pages,
// Even the odd pages, Upper the SLC set (0..3, then 4k+2, 4k+3 below page 124),
// OutsideIm the IM set (0, 1, then 4k+2, 4k+3), PastQuarter the first quarter of the
// block and PastEighth its first eighth.
enum class WeakPages : uint8_t {
    None,
    Odd,          // odd page numbers
    Upper,        // the upper pages of the pairing: 4k and 4k+1 for k >= 1, and the last two pages
    Even,         // even page numbers
    OutsideIm,    // every page outside 0, 1 and the pairs 4k+2, 4k+3
    PastQuarter,  // every page from pages per block / 4 on
    PastEighth,   // every page from pages per block / 8 on
};

// What the flash was sold as. Normal grade: every page keeps its data within the
// controller's ECC, so a production that only scans the blocks passes. Downgrade grade:
// the weak pages read more errors than the ECC corrects; only a sorting that finds them
// and chooses a page mode without them makes a working disk.
enum class FlashGrade : uint8_t { Normal, Downgrade };

// The error count the controller measures per page (bits its ECC corrects per
// 512-byte sector, worst sector; 15 = unreadable). Deterministic from the seed.
struct ErrorModel {
    uint8_t spread = 1;            // random part 0..spread, mostly low
    WeakPages weakPages = WeakPages::None;
    uint8_t weakExtra = 0;         // added on weak pages
    // Per mille of the weak pages that read more errors than the ECC corrects (eccLimit + 1):
    // their data comes back damaged.
    uint16_t weakFailPermille = 0;
    uint16_t weakBlockPermille = 0;
    uint8_t weakBlockExtra = 6;    // added on every page of a weak block
    uint16_t wearPer1000 = 1;      // added per 1000 erase cycles of the block
    uint32_t initialWear = 0;      // erase cycles before the disk was made
    uint32_t unreadablePpm = 0;    // pages per million that read 15
    uint8_t eccLimit = 14;         // a read with more errors returns damaged data
    // Per mille of (page, pattern) pairs where a page programmed with that test pattern
    // reads one error more: more patterns find more marginal pages.
    uint16_t patternPermille = 0;
};

// Faults in the spirit of the kernel's nandsim, all chosen from the seed.
struct CommandFailure {
    uint32_t kind = 0;             // CommandKind() of the commands that may fail
    uint32_t permille = 0;
};

struct FaultModel {
    uint16_t factoryBadPermille = 0;  // blocks marked bad at the factory (never block 0)
    uint16_t eraseFailPermille = 0;   // blocks whose erase fails ...
    uint32_t eraseFailAfter = 0;      // ... once they were erased this often
    uint32_t programFailPpm = 0;      // pages whose program fails ...
    uint32_t programFailAfter = 0;    // ... once their block was erased this often
    uint32_t readGarbagePpm = 0;      // pages that read back garbage ...
    uint32_t readGarbageAfter = 0;    // ... after this many reads
    uint32_t bitFlipPpm = 0;          // random bit flips per million bytes read
    // Blocks that erase, program and scan as good but give back damaged data from every
    // page written to them: the defects only a write-and-compare test finds.
    std::vector<uint32_t> silentBadBlocks;
    std::vector<CommandFailure> commandFailures;
    uint64_t vanishAtCommand = 0;     // the disk leaves the bus for good at this command (1-based), 0 = never
    double slowFactor = 1.0;          // device time multiplier; a command beyond 4 s times out
};

// Device time of one command: the data phase over USB 2.0 and the NAND operations.
// Zero values take the datasheet typicals of the cell type (SLC 25 / 200 / 2000 us,
// MLC 50 / 650 / 2000 us for page read / page program / block erase).
struct TimeModel {
    uint32_t pageReadUs = 0;
    uint32_t pageProgramUs = 0;
    uint32_t blockEraseUs = 0;
    uint32_t usbReadKBps = 35 * 1024;
    uint32_t usbWriteKBps = 25 * 1024;
    uint32_t commandUs = 125;      // command and status phases
};

// A table written by an external sorting board that pre-sorted the chips, placed in
// the last block of chip enable 0 when a disk of the model is made: a title page at
// page P - 3 and a bitmap page (one bit per block of the chip enable, set = good;
// factory bad blocks are marked bad), as written or scrambled with the board's key
// (platform/sorting_board_key.h).
enum class BoardTable : uint8_t { None, Plain, Scrambled };

struct SortingBoardModel {
    BoardTable table = BoardTable::None;
    uint8_t dip = 0;     // the board's DIP setting (chooses the bitmap page)
    uint8_t result = 0;  // the board's result code
};

struct SimDiskModel {
    std::string name = "samsung-slc-1g";

    // Controller.
    uint8_t firmwareByte = 0xA4;
    // Inquiry: vendor at byte 8 (8 chars), product at 16 (16 chars), revision at 32 (4),
    // the station's product prefix at 36 (up to 20 chars). Blank-padded.
    std::string vendor = "MORVANTE";
    std::string product = "USB Flash Disk";
    std::string revision = "1.00";
    std::string productTag = "MVDSK";
    // Bytes 48..49 of the flash ID table. 55 AA is what production expects from the
    // 0xA4..0xA9 controllers; AA 55 marks valid extended information.
    std::array<uint8_t, 2> idTableSignature{0x55, 0xAA};

    // Flash: the same chip on each of ceCount chip enables (1..8).
    ChipId chipId{0xEC, 0xD3, 0x51, 0x95, 0x58};
    int ceCount = 1;
    // The chip follows the new ID layout (the catalogue says "NewID").
    bool newId = false;

    // Sectors of the plain logical area a host sees before the station has written
    // any on-flash structure. 0 = 15/16 of the raw flash, rounded down to whole MB.
    uint32_t logicalSectors = 0;

    // Station milliseconds a disk stays off the bus after a controller reset (FF 1D).
    uint32_t resetDelayMs = 1000;

    // Extended information (FF 03 7A): byte 6 of each present chip's entry, and the
    // ABL mark (bit 3 of byte 7 of entry 0).
    uint8_t extCode = 0xFF;
    bool abl = false;

    FlashGrade grade = FlashGrade::Normal;
    SortingBoardModel board;
    ErrorModel errors;
    FaultModel faults;
    TimeModel time;
    ProgramDisturb disturb;

    // Seed for everything random about this disk (defects, error counts, faults).
    uint64_t seed = 1;
};

// The default model: one Samsung 8 Gbit SLC chip, ID EC D3 51 95 58
// (1024 MB, 2 KB pages, 128 KB blocks of 64 pages, two dies, 8192 blocks),
// on a 0xA4 controller that answers "MORVANTE" / "MVDSK".
SimDiskModel DefaultModel();

// Raw flash size in MB from the device code (second ID byte); 0 for an unknown code.
uint32_t ChipMegabytes(const ChipId& id);

// Sectors of the plain logical area of a model (resolves logicalSectors = 0).
uint32_t PlainLogicalSectors(const SimDiskModel& model);

} // namespace velmira::sim
