// Flash commands of the controller: the FF 03 family (erase, ID table, extended
// information, flash option, block scan), sector write / read with spare (FF 09 /
// FF 0A) and the flash interface reset (FF 1F).
//
// Sector addresses are (global block x pages per block + page) x sectors per page +
// sector, little-endian in bytes 4..7. A write or read of n sectors carries n x 512
// data bytes and then one 512-byte spare block per four sectors, whose first 64 bytes
// are the 16-byte spare areas of those four sectors (the rest reads FF and is ignored
// on writes). Without the spare flag (byte 2 = 0) the data phase may also be the n x 512
// data bytes alone. With the spare flag and four or more sectors, the address must start
// a 4-sector group.
//
// New-ID flash is addressed as the catalogue describes it: pages of half their real
// size. A sector address counts SectorsPerPage / 2 sectors per page (4 for a 4 KB page),
// so the blocks and pages it names are the real ones, and its sectors 0..3 are the first
// half of the page; the second half is not reached by these commands.
//
// Block scan status bytes: 0 good and erased, 0x55 good but holding data (the host
// erases it), 0xF0 marked bad at the factory, 0xE0 gone bad (a failed erase or program),
// 0xBA the backup block: the block of the sector address that the information page
// holds at bytes 393..396 (little-endian, page beginning "USBC"), while the page at that
// address carries the "BAK" mark in its spare. The station keeps that block out of its
// bad-block count and does not erase it.

#include <cstring>
#include <optional>
#include <vector>

#include "platform/byte_order.h"
#include "sim/sim_disk.h"

namespace velmira::sim {

bool SimDisk::FlashFamily(ScsiCommand& c)
{
    switch (c.cdb[2]) {
    case 0x66: return EraseBlock(c);
    case 0x68: return FlashIdTable(c);
    case 0x7A: return FlashExtInfo(c);
    case 0x7B:
        if (!NoData(c) || c.cdb[3] > 1)
            return Invalid(c);
        state_.flashOption = c.cdb[3];
        return Good(c);
    case 0x7C: return ScanBlocks(c);
    default: return Fail(c, 0x05, 0x20);
    }
}

bool SimDisk::EraseBlock(ScsiCommand& c)
{
    if (!NoData(c) || c.cdb[3] != 0x01 || !nand_)
        return Invalid(c);
    const uint32_t address = Get32(&c.cdb[4]);
    const auto at = Locate(address);
    if (!at || at->page != 0 || at->sector != 0)
        return Fail(c, 0x05, 0x21);
    cost_.erases += 1;
    if (!nand_->Erase(at->block))
        return Fail(c, 0x03, 0x51);  // medium error, erase failure
    return Good(c);
}

std::optional<uint32_t> SimDisk::BackupBlock() const
{
    static constexpr uint8_t kBak[] = {'B', 'A', 'K'};
    const auto& info = state_.infoPage;
    if (!state_.infoPageWritten || std::memcmp(info.data(), "USBC", 4) != 0)
        return std::nullopt;
    const uint32_t address = Get32(&info[kInfoBackupAddress]);
    const auto at = address == 0 ? std::nullopt : Locate(address);
    if (!at || !nand_->SpareBeginsWith(at->block, at->page, kBak))
        return std::nullopt;
    return at->block;
}

std::optional<uint32_t> SimDisk::NamedBackupBlock() const
{
    std::lock_guard lock(mutex_);
    return nand_ ? BackupBlock() : std::nullopt;
}

bool SimDisk::ScanBlocks(ScsiCommand& c)
{
    if (!DataInMatches(c, 512) || !nand_)
        return Invalid(c);
    const uint32_t first = c.cdb[3] | c.cdb[4] << 8;
    const uint32_t count = c.cdb[5] == 0 ? 256 : c.cdb[5];
    if (first + count > geometry_->TotalBlocks())
        return Fail(c, 0x05, 0x21);
    std::memset(c.data, 0, 512);
    const std::optional<uint32_t> backup = BackupBlock();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t status = nand_->ScanStatus(first + i);
        c.data[i] = status == kScanHoldsData && backup == first + i ? kScanBackupBlock : status;
    }
    cost_.reads += count;
    return Good(c);
}

bool SimDisk::WriteSectors(ScsiCommand& c)
{
    const bool withSpare = c.cdb[2] == 1;
    const uint32_t n = c.cdb[3];
    const uint32_t address = Get32(&c.cdb[4]);
    const uint32_t full = (n + n / 4) * 512;
    if (!nand_ || c.cdb[2] > 1 || n == 0 || c.direction != DataDirection::Out || c.data == nullptr)
        return Invalid(c);
    if (c.length != full && !(withSpare == false && c.length == n * 512))
        return Invalid(c);
    if (withSpare && n >= 4 && address % 4 != 0)
        return Invalid(c);
    if (!Locate(address) || !Locate(static_cast<uint64_t>(address) + n - 1))
        return Fail(c, 0x05, 0x21);
    const bool spareInData = c.length == full;
    const uint32_t spp = AddressedSectorsPerPage();
    bool ok = true;
    std::vector<uint8_t> spare(spp * 16);
    for (uint32_t done = 0; done < n;) {
        const auto at = *Locate(static_cast<uint64_t>(address) + done);
        const uint32_t run = std::min(n - done, spp - at.sector);
        const uint8_t* sp = nullptr;
        if (withSpare && spareInData) {
            std::fill(spare.begin(), spare.end(), 0xFF);
            for (uint32_t k = 0; k < run; ++k) {
                const uint32_t i = done + k;  // sector within the command
                if (i / 4 < n / 4)
                    std::memcpy(spare.data() + k * 16, c.data + n * 512 + (i / 4) * 512 + (i % 4) * 16, 16);
            }
            sp = spare.data();
        }
        cost_.programs += 1;
        ok = nand_->Program(at.block, at.page, at.sector, run, c.data + done * 512, sp) && ok;
        done += run;
    }
    return ok ? Good(c) : Fail(c, 0x03, 0x0C);  // medium error, write error
}

bool SimDisk::ReadSectors(ScsiCommand& c)
{
    const uint32_t n = c.cdb[3];
    const uint32_t address = Get32(&c.cdb[4]);
    const uint32_t full = (n + n / 4) * 512;
    if (!nand_ || c.cdb[2] > 1 || n == 0 || c.direction != DataDirection::In || c.data == nullptr)
        return Invalid(c);
    if (c.length != full && !(c.cdb[2] == 0 && c.length == n * 512))
        return Invalid(c);
    if (!Locate(address) || !Locate(static_cast<uint64_t>(address) + n - 1))
        return Fail(c, 0x05, 0x21);
    const uint32_t spp = AddressedSectorsPerPage();
    if (c.length == full)
        std::memset(c.data + n * 512, 0xFF, (n / 4) * 512);
    std::vector<uint8_t> spare(spp * 16);
    for (uint32_t done = 0; done < n;) {
        const auto at = *Locate(static_cast<uint64_t>(address) + done);
        const uint32_t run = std::min(n - done, spp - at.sector);
        cost_.reads += 1;
        nand_->Read(at.block, at.page, at.sector, run, c.data + done * 512, spare.data());
        if (c.length == full && c.cdb[2] == 1)
            for (uint32_t k = 0; k < run; ++k) {
                const uint32_t i = done + k;
                if (i / 4 < n / 4)
                    std::memcpy(c.data + n * 512 + (i / 4) * 512 + (i % 4) * 16, spare.data() + k * 16, 16);
            }
        done += run;
    }
    return Good(c);
}

bool SimDisk::SetFlashInterface(ScsiCommand& c)
{
    if (!NoData(c))
        return Invalid(c);
    state_.flashInterface = c.cdb[2];
    return Good(c);
}

} // namespace velmira::sim
