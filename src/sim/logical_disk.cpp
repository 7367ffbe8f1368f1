// The logical disk of a simulated controller: the plain area of a factory-fresh disk,
// or the disk that power-up builds from the on-flash structures, whose sectors are
// read and written in the flash pages the window tables name.
//
// A write lands in place when the sectors it covers are blank; otherwise the
// controller rewrites the block (keeps its programmed pages, erases it, programs them
// back with the new sectors), so a block that fails to erase or program fails the
// write with a medium error, and a block that loses data gives it back damaged.

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/sim_disk.h"

namespace velmira::sim {

void SimDisk::PowerUp()
{
    if (!nand_ || plainArea_) {
        powerUpNote_.clear();
        return;
    }
    PowerUpResult r = PowerUpFromFlash(*nand_, model_.firmwareByte);
    map_ = std::move(r.disk);
    powerUpNote_ = std::move(r.note);
    logicalSectors_ = map_ ? map_->sectors : 0;
}

void SimDisk::LeavePlainAreaOnReset()
{
    if (!plainArea_ || !nand_ || !nand_->Touched())
        return;
    plainArea_ = false;
    logical_ = SparseSectors(0x00);
}

bool SimDisk::PlainArea() const
{
    std::lock_guard lock(mutex_);
    return plainArea_;
}

std::string SimDisk::PowerUpNote() const
{
    std::lock_guard lock(mutex_);
    return powerUpNote_;
}

std::optional<LogicalMap::Place> SimDisk::LogicalPlace(uint64_t lba) const
{
    std::lock_guard lock(mutex_);
    if (!map_ || lba >= map_->sectors)
        return std::nullopt;
    return map_->Locate(lba);
}

void SimDisk::ForEachMappedRun(
    uint64_t lba, uint32_t count, const std::function<void(const LogicalMap::Place&, uint32_t, uint32_t)>& visit) const
{
    const uint32_t spp = map_->sectorsPerPage;
    for (uint32_t done = 0; done < count;) {
        const LogicalMap::Place at = map_->Locate(lba + done);
        const uint32_t run = std::min(count - done, spp - at.sector);
        visit(at, run, done);
        done += run;
    }
}

void SimDisk::ReadMapped(uint64_t lba, uint32_t count, uint8_t* out)
{
    ForEachMappedRun(lba, count, [&](const LogicalMap::Place& at, uint32_t run, uint32_t done) {
        uint8_t* to = out + static_cast<std::size_t>(done) * 512;
        if (!nand_->PageProgrammed(at.block, at.page))
            std::memset(to, 0, run * 512);
        else
            nand_->Read(at.block, at.page, at.sector, run, to, nullptr);
        cost_.reads += 1;
    });
}

void SimDisk::PeekMapped(uint64_t lba, uint32_t count, uint8_t* out) const
{
    ForEachMappedRun(lba, count, [&](const LogicalMap::Place& at, uint32_t run, uint32_t done) {
        uint8_t* to = out + static_cast<std::size_t>(done) * 512;
        if (!nand_->PageProgrammed(at.block, at.page))
            std::memset(to, 0, run * 512);
        else
            nand_->Peek(at.block, at.page, at.sector, run, to, nullptr);
    });
}

bool SimDisk::WriteMapped(uint64_t lba, uint32_t count, const uint8_t* in)
{
    const uint32_t spp = map_->sectorsPerPage;
    bool ok = true;
    std::vector<NandArray::SectorWrite> writes;
    for (uint32_t done = 0; done < count;) {
        // The runs of one block.
        const uint32_t block = map_->Locate(lba + done).block;
        writes.clear();
        bool blank = true;
        while (done < count) {
            const LogicalMap::Place at = map_->Locate(lba + done);
            if (at.block != block)
                break;
            const uint32_t run = std::min(count - done, spp - at.sector);
            writes.push_back({at.page, at.sector, run, in + static_cast<std::size_t>(done) * 512});
            blank = blank && nand_->SectorsBlank(at.block, at.page, at.sector, run);
            done += run;
        }
        if (blank) {
            for (const auto& w : writes)
                ok = nand_->Program(block, w.page, w.sector, w.count, w.data, nullptr) && ok;
            cost_.programs += static_cast<uint32_t>(writes.size());
        } else {
            ok = nand_->RewriteBlock(block, writes) && ok;
            cost_.erases += 1;
            cost_.reads += nand_->Geometry().pagesPerBlock;
            cost_.programs += nand_->Geometry().pagesPerBlock;
        }
    }
    return ok;
}

} // namespace velmira::sim
