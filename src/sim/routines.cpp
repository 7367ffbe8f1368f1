// Controller routines (FF 40): the data phase starts with a routine image, whose tag
// (routine_tags.h) says what the simulated controller runs. The command block and
// the bytes at fixed offsets of the data phase are the routine's parameters.
//
// What each routine does here (the parts the station leaves to the controller):
// - Force-CE: byte 2 = 0x80 on, 0 off. One page of data, 1 to 8 KB.
// - Page-size probe: answers good only when its data phase is one page of the flash.
// - Erase/read program (ER4 on 0xA4/0xA5, ER6 on 0xA6/0xA7), byte 2 = 0: erases the n
//   blocks (byte 10) from the block whose first page is in bytes 4..6 (big-endian,
//   relative to the chip enable of byte 3): the multi-block erase and sorting test 1.
//   Byte 2 = 1: sorting test 3: reads the byte-8 test pages (list at data 1920) of the
//   n consecutive blocks and leaves one error count per page at RAM 0xA000, block by
//   block in command order, pages in list order (at most 1024 counts).
// - Program program (PG4 / PG6), sorting test 2: byte 2 = program mode m. Programs the
//   test pages of u blocks (byte 10) with the pattern in RAM 0xA000..0xA5FF: blocks
//   start, start + 3, ... (m 0, 1) or start, start + 4, ... (m 2, 3); with m 1..3 each
//   block is paired with the block whose first page is at data 1908..1910. The NAND
//   command bytes at data 1904..1907 must be those of the mode. Byte 9 = 1 (the odd
//   passes, which follow a pass that programmed the same pages) erases each block
//   before programming it, so every pass programs erased pages.
// - Block page test (BT4 / BT6): erases the block, programs its listed pages with the
//   0x05 pattern and reads their counts, then the same with the 0xFA pattern, and
//   erases it again; RAM 0xA000 gets the first counts, then the second ones.
// - Last-read address: RAM 0xA000 = chip enable, then the chip enable's page number
//   (big-endian, 24 bits) of the last logical sector read: the page the power-up
//   mapping puts it in, or, on the plain logical area (kept apart from the flash),
//   page L / sectors per page of the whole array.
//
// All family routines check that they run on their controller family, that byte 7 (or
// byte 2 of the block test) holds the block's page count, that the chip enable exists
// and carries bit 7 exactly when a 0xA6/0xA7 controller drives 4 KB pages or New-ID
// flash (not for the block test), and that the data phase is one page (on New-ID
// flash the real page or the half page its sector addresses count in).
// A routine whose parameters do not fit fails before it touches the flash.

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "sim/routine_tags.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

namespace {

// The NAND command bytes a test-2 program mode expects at data 1904..1907.
const uint8_t* ModeCommandBytes(uint8_t mode)
{
    static const uint8_t kBytes[4][4] = {
        {0, 0, 0, 0}, {0x80, 0x15, 0x80, 0x10}, {0x80, 0x11, 0x80, 0x10}, {0x80, 0x11, 0x81, 0x10}};
    return kBytes[mode];
}

} // namespace

const uint8_t* SimDisk::TestPageList(const ScsiCommand& c, uint32_t pages) const
{
    const uint8_t* list = c.data + 1920;
    for (uint32_t j = 0; j < pages; ++j)
        if (list[j] >= geometry_->pagesPerBlock)
            return nullptr;
    return list;
}

bool SimDisk::OnePage(uint32_t length) const
{
    return length == geometry_->pageBytes || length == AddressedSectorsPerPage() * 512;
}

bool SimDisk::FamilyRuns(bool a6Family) const
{
    const uint8_t f = model_.firmwareByte;
    return a6Family ? (f == 0xA6 || f == 0xA7) : (f == 0xA4 || f == 0xA5);
}

bool SimDisk::CeByteValid(uint8_t ceByte, bool highBitAllowed, uint32_t& ce) const
{
    ce = ceByte & 0x7F;
    if (ce >= geometry_->ceCount)
        return false;
    const bool f6 = model_.firmwareByte == 0xA6 || model_.firmwareByte == 0xA7;
    const bool wantHigh = highBitAllowed && f6 && (geometry_->pageBytes >= 4096 || model_.newId);
    return ((ceByte & 0x80) != 0) == wantHigh;
}

bool SimDisk::RunRoutine(ScsiCommand& c)
{
    if (c.direction != DataDirection::Out || c.data == nullptr)
        return Invalid(c);
    const RoutineKind kind = IdentifyRoutine(c.data, c.length);
    if (kind == RoutineKind::ForceCE)
        return ForceCERoutine(c);
    if (!nand_)
        return Invalid(c);
    switch (kind) {
    case RoutineKind::PageSizeProbe: return PageSizeProbe(c);
    case RoutineKind::EraseReadA4: return EraseReadRoutine(c, false);
    case RoutineKind::EraseReadA6: return EraseReadRoutine(c, true);
    case RoutineKind::ProgramA4: return ProgramRoutine(c, false);
    case RoutineKind::ProgramA6: return ProgramRoutine(c, true);
    case RoutineKind::BlockTestA4: return BlockTestRoutine(c, false);
    case RoutineKind::BlockTestA6: return BlockTestRoutine(c, true);
    case RoutineKind::LastReadAddress: return LastReadAddressRoutine(c);
    default: return Invalid(c);  // code this controller cannot run
    }
}

bool SimDisk::ForceCERoutine(ScsiCommand& c)
{
    const bool pageLength = c.length >= 1024 && c.length <= 8192 && c.length % 1024 == 0;
    if (!pageLength || (c.cdb[2] != 0x80 && c.cdb[2] != 0x00))
        return Invalid(c);
    forceCE_ = c.cdb[2] == 0x80;
    return Good(c);
}

bool SimDisk::PageSizeProbe(ScsiCommand& c)
{
    if (c.length != geometry_->pageBytes)
        return Fail(c, 0x04, 0x44);
    cost_.reads += 1;
    return Good(c);
}

bool SimDisk::EraseReadRoutine(ScsiCommand& c, bool a6Family)
{
    const NandGeometry& g = *geometry_;
    uint32_t ce = 0;
    const uint32_t firstPage = GetBe24(&c.cdb[4]);
    const uint32_t blocks = c.cdb[10];
    if (!FamilyRuns(a6Family) || !OnePage(c.length) || !CeByteValid(c.cdb[3], true, ce) ||
        c.cdb[7] != (g.pagesPerBlock & 0xFF) || firstPage % g.pagesPerBlock != 0 || blocks == 0 || c.cdb[11] != 0 ||
        c.cdb[2] > 1)
        return Invalid(c);
    const uint32_t start = firstPage / g.pagesPerBlock;
    if (start + blocks > g.blocksPerCe)
        return Fail(c, 0x05, 0x21);
    const uint32_t base = ce * g.blocksPerCe + start;

    if (c.cdb[2] == 0) {  // erase the run
        if (c.cdb[8] != 0)
            return Invalid(c);
        bool ok = true;
        for (uint32_t i = 0; i < blocks; ++i) {
            cost_.erases += 1;
            ok = nand_->Erase(base + i) && ok;
        }
        return ok ? Good(c) : Fail(c, 0x03, 0x51);
    }

    // Test 3: one error count per listed page of each block.
    const uint32_t pages = c.cdb[8];
    if (pages == 0 || pages > g.pagesPerBlock || blocks * pages > 1024)
        return Invalid(c);
    const uint8_t* list = TestPageList(c, pages);
    if (!list)
        return Invalid(c);
    uint8_t* out = ram_.data() + 0xA000;
    for (uint32_t i = 0; i < blocks; ++i)
        for (uint32_t j = 0; j < pages; ++j)
            *out++ = nand_->ErrorCount(base + i, list[j]);
    cost_.reads += blocks * pages;
    return Good(c);
}

bool SimDisk::ProgramRoutine(ScsiCommand& c, bool a6Family)
{
    const NandGeometry& g = *geometry_;
    uint32_t ce = 0;
    const uint8_t mode = c.cdb[2];
    const uint32_t firstPage = GetBe24(&c.cdb[4]);
    const uint32_t pages = c.cdb[8];
    const uint32_t units = c.cdb[10];
    if (!FamilyRuns(a6Family) || !OnePage(c.length) || mode > 3 || !CeByteValid(c.cdb[3], true, ce) ||
        c.cdb[7] != (g.pagesPerBlock & 0xFF) || firstPage % g.pagesPerBlock != 0 || pages == 0 ||
        pages > g.pagesPerBlock || c.cdb[9] > 1 || units == 0 || c.cdb[11] != 0 ||
        std::memcmp(c.data + 1904, ModeCommandBytes(mode), 4) != 0)
        return Invalid(c);
    const uint8_t* list = TestPageList(c, pages);
    if (!list)
        return Invalid(c);
    const uint32_t start = firstPage / g.pagesPerBlock;
    const uint32_t stride = mode < 2 ? 3 : 4;
    uint32_t partner = 0;
    if (mode != 0) {
        const uint32_t second = GetBe24(c.data + 1908);
        if (second % g.pagesPerBlock != 0 || second / g.pagesPerBlock <= start)
            return Invalid(c);
        partner = second / g.pagesPerBlock - start;
    }
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < units; ++i) {
        const uint32_t b = start + stride * i;
        targets.push_back(b);
        if (mode != 0)
            targets.push_back(b + partner);
    }
    for (uint32_t b : targets)
        if (b >= g.blocksPerCe)
            return Fail(c, 0x05, 0x21);

    const uint16_t pattern =
        nand_->InternPattern(std::span<const uint8_t, kPatternBytes>(ram_.data() + 0xA000, kPatternBytes));
    bool ok = true;
    for (uint32_t b : targets) {
        const uint32_t block = ce * g.blocksPerCe + b;
        if (c.cdb[9] == 1) {
            cost_.erases += 1;
            ok = nand_->Erase(block) && ok;
        }
        for (uint32_t j = 0; j < pages; ++j)
            ok = nand_->ProgramPattern(block, list[j], pattern) && ok;
        cost_.programs += pages;
    }
    return ok ? Good(c) : Fail(c, 0x03, 0x0C);
}

bool SimDisk::BlockTestRoutine(ScsiCommand& c, bool a6Family)
{
    const NandGeometry& g = *geometry_;
    uint32_t ce = 0;
    const uint32_t firstPage = GetBe24(&c.cdb[4]);
    const uint32_t pages = c.cdb[8];
    if (!FamilyRuns(a6Family) || !OnePage(c.length) || c.cdb[2] != (g.pagesPerBlock & 0xFF) ||
        !CeByteValid(c.cdb[3], false, ce) || firstPage % g.pagesPerBlock != 0 || c.cdb[7] != 2 || pages == 0 ||
        pages > g.pagesPerBlock || c.cdb[9] != 1 || c.cdb[10] != 1 || c.cdb[11] != 0)
        return Invalid(c);
    for (uint32_t i = 0; i < 32; ++i)
        if (c.data[1792 + i] != 0x05 || c.data[1824 + i] != 0xFA)
            return Invalid(c);
    const uint8_t* list = TestPageList(c, pages);
    if (!list)
        return Invalid(c);
    const uint32_t rel = firstPage / g.pagesPerBlock;
    if (rel >= g.blocksPerCe)
        return Fail(c, 0x05, 0x21);
    const uint32_t block = ce * g.blocksPerCe + rel;

    std::array<uint8_t, kPatternBytes> fill{};
    uint8_t* out = ram_.data() + 0xA000;
    for (int round = 0; round < 2; ++round) {
        fill.fill(round == 0 ? 0x05 : 0xFA);
        const uint16_t pattern = nand_->InternPattern(fill);
        nand_->Erase(block);
        for (uint32_t j = 0; j < pages; ++j) {
            nand_->ProgramPattern(block, list[j], pattern);
            out[round * pages + j] = nand_->ErrorCount(block, list[j]);
        }
    }
    nand_->Erase(block);
    cost_.erases += 3;
    cost_.programs += 2 * pages;
    cost_.reads += 2 * pages;
    return Good(c);
}

bool SimDisk::LastReadAddressRoutine(ScsiCommand& c)
{
    const NandGeometry& g = *geometry_;
    if (!OnePage(c.length) || lastLogicalRead_ < 0)
        return Invalid(c);
    uint64_t block, pageInBlock;
    if (map_ && static_cast<uint64_t>(lastLogicalRead_) < map_->sectors) {
        const LogicalMap::Place at = map_->Locate(static_cast<uint64_t>(lastLogicalRead_));
        block = at.block;
        pageInBlock = at.page;
    } else {
        const uint64_t page = static_cast<uint64_t>(lastLogicalRead_) / g.SectorsPerPage() % g.TotalPages();
        block = page / g.pagesPerBlock;
        pageInBlock = page % g.pagesPerBlock;
    }
    const uint32_t ce = static_cast<uint32_t>(block / g.blocksPerCe);
    const uint32_t cePage = static_cast<uint32_t>((block % g.blocksPerCe) * g.pagesPerBlock + pageInBlock);
    uint8_t* out = ram_.data() + 0xA000;
    out[0] = static_cast<uint8_t>(ce);
    out[1] = static_cast<uint8_t>(cePage >> 16);
    out[2] = static_cast<uint8_t>(cePage >> 8);
    out[3] = static_cast<uint8_t>(cePage);
    return Good(c);
}

} // namespace velmira::sim
