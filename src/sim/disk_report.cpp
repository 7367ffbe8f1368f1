/*
 * Turns a simulated disk into report text and into image files. The report side gathers controller
 * state, flash statistics and boot sector contents and appends one labelled line after another to
 * a string. The export side first works out which sectors or pages are wanted, then writes a
 * temporary file beside the target and renames it over the target only after a complete write and
 * close, so a failed export leaves an older file in place. Exports of logical sectors all end in
 * ExportSectors, while raw pages come straight from the flash array. Failures return false with a
 * text in error, which may be null.
 */
#include "sim/disk_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "platform/log_format.h"
#include "platform/byte_order.h"

namespace velmira::sim {

namespace {

// Partition table sectors and FAT boot sectors both end in 55 AA, so this mark alone does not tell
// one from the other.
bool Signed(const uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// "FAT12", "FAT16", "FAT32" from a boot sector, or empty.
std::string FatType(const uint8_t* boot)
{
    if (!Signed(boot))
        return {};
    // FAT32 has a longer parameter block than FAT12 and FAT16, which moves its type text from
    // offset 54 to 82.
    if (std::memcmp(boot + 82, "FAT32", 5) == 0)
        return "FAT32";
    if (std::memcmp(boot + 54, "FAT12", 5) == 0)
        return "FAT12";
    // A bare "FAT" counts as FAT16. FAT12 shares that prefix and therefore has to be tested first.
    if (std::memcmp(boot + 54, "FAT16", 5) == 0 || std::memcmp(boot + 54, "FAT", 3) == 0)
        return "FAT16";
    return {};
}

} // namespace

std::string DescribeFormat(const SimDisk& disk)
{
    uint8_t mbr[512], boot[512];
    disk.ReadLogical(0, 1, mbr);
    // The volume test comes before the partition test because a FAT boot sector carries the same
    // signature, and its boot code at byte 450 would otherwise be taken for a partition type.
    const std::string direct = FatType(mbr);
    // The 32-bit sector count at offset 32 is used unless it is zero; small volumes keep theirs in
    // the 16-bit field at 19. There are 2048 sectors of 512 bytes in a MB, so 2097152 sectors
    // print as 1024 MB.
    if (!direct.empty())
        return direct + " volume without a partition table, " +
               StrPrintf("%u MB", (Get32(mbr + 32) ? Get32(mbr + 32) : (mbr[19] | mbr[20] << 8)) / 2048);
    // The first partition entry begins at byte 446: its type is at +4 (450), its start sector at
    // +8 (454) and its size at +12 (458). Type 0 marks an empty entry.
    if (!Signed(mbr) || mbr[450] == 0)
        return "not formatted";
    const uint32_t start = Get32(mbr + 454), size = Get32(mbr + 458);
    // The start comes from disk contents, so it is checked before it is used as a sector to read.
    if (start >= disk.LogicalSectors())
        return "partition table points outside the disk";
    disk.ReadLogical(start, 1, boot);
    const std::string type = FatType(boot);
    return StrPrintf("%s partition (type 0x%02X) at sector %u, %u MB", type.empty() ? "unformatted" : type.c_str(),
                     mbr[450], start, size / 2048);
}

std::string InspectDisk(SimDisk& disk)
{
    const SimDiskModel m = disk.Model();
    const ControllerState s = disk.State();
    std::string out;
    out += StrPrintf("Model:        %s (seed %llu)\n", m.name.c_str(), static_cast<unsigned long long>(m.seed));
    out += StrPrintf("Controller:   firmware byte 0x%02X, inquiry \"%s\" \"%s\" \"%s\", tag \"%s\"\n", disk.FirmwareByte(),
                     m.vendor.c_str(), m.product.c_str(), m.revision.c_str(), m.productTag.c_str());
    out += "Chips:       ";
    for (int ce = 0; ce < m.ceCount; ++ce)
        out += StrPrintf(" CE-%d %02X-%02X-%02X-%02X-%02X", ce, m.chipId[0], m.chipId[1], m.chipId[2], m.chipId[3],
                         m.chipId[4]);
    out += m.newId ? " (New ID)\n" : "\n";
    const auto g = disk.Geometry();
    // Without a geometry the flash lines are left out, and the report goes on with the LED line.
    if (!g) {
        out += "Geometry:     none the simulator models\n";
    } else {
        out += StrPrintf("Geometry:     %u x %u MB %s, %u KB pages, %u pages per block (%u KB), %u blocks per CE, "
                         "%u blocks, %u die(s)\n",
                         g->ceCount, g->chipMb, g->mlc ? "MLC" : "SLC", g->pageBytes / 1024, g->pagesPerBlock,
                         g->BlockKb(), g->blocksPerCe, g->TotalBlocks(), g->dies);
        std::vector<uint32_t> factory, grown;
        uint32_t used = 0;
        uint64_t erases = 0;
        uint32_t maxErase = 0;
        std::size_t pages = 0;
        // The lambda only fills the locals above; the text is made from them once the walk over
        // all blocks is done.
        disk.WithNand([&](NandArray& n) {
            for (uint32_t b = 0; b < g->TotalBlocks(); ++b) {
                // The factory mark wins when a block has both, so no block lands in both lists and
                // the merged list below has no duplicates. Data and erase counts include bad
                // blocks too.
                if (n.IsFactoryBad(b))
                    factory.push_back(b);
                else if (n.IsGrownBad(b))
                    grown.push_back(b);
                used += n.HoldsData(b);
                erases += n.EraseCount(b);
                maxErase = std::max(maxErase, n.EraseCount(b));
            }
            pages = n.DataPageCount();
        });
        out += StrPrintf("Bad blocks:   %zu factory, %zu gone bad", factory.size(), grown.size());
        std::vector<uint32_t> all = factory;
        all.insert(all.end(), grown.begin(), grown.end());
        std::sort(all.begin(), all.end());
        // At most 24 block numbers are printed. With 30 bad blocks the line shows the 24 lowest
        // and ends in " ..."; with none it ends after the two counts.
        for (std::size_t i = 0; i < all.size() && i < 24; ++i)
            out += StrPrintf("%s%04X", i ? " " : ": ", all[i]);
        out += all.size() > 24 ? " ...\n" : "\n";
        out += StrPrintf("Blocks:       %u holding data, %zu written pages kept, erases %llu (at most %u per block)\n",
                         used, pages, static_cast<unsigned long long>(erases), maxErase);
    }
    // A negative status or indicator means that none is set. The temporary strings behind c_str()
    // live until the whole statement ends, so the pointers are valid during the call.
    out += StrPrintf("LED:          %s (slot status %s, result indicator %s)\n", LedStateName(s.led),
                     s.slotStatus < 0 ? "none" : StrPrintf("0x%02X", s.slotStatus).c_str(),
                     s.resultIndicator < 0 ? "none" : StrPrintf("%d", s.resultIndicator).c_str());
    out += StrPrintf("Mode byte:    0x%02X\n", s.modeByte);
    const std::optional<uint32_t> backup = disk.NamedBackupBlock();
    out += StrPrintf("Info page:    %s%s\n",
                     !s.infoPageWritten                               ? "not written"
                     : std::memcmp(s.infoPage.data(), "USBC", 4) == 0 ? "written (USBC)"
                                                                      : "written",
                     backup ? StrPrintf(", defect tables in block %04X", *backup).c_str() : "");
    const uint32_t sectors = disk.LogicalSectors();
    out += StrPrintf("Logical disk: %u sectors (%u MB), %s\n", sectors, sectors / 2048, DescribeFormat(disk).c_str());
    out += StrPrintf("Power-up:     %s\n", disk.PlainArea() ? "plain area (the flash is as it left the factory)"
                                                             : disk.PowerUpNote().c_str());
    for (const DiskUnit& unit : disk.Units()) {
        out += StrPrintf("Unit:         %s from sector %u, %u sectors", unit.cdrom ? "CD-ROM" : "removable disk",
                         unit.first, unit.publicSectors);
        // A unit of 1000 sectors with 600 public ones is listed with 600 and then a secure area of
        // 400.
        if (unit.HasSecureArea())
            out += StrPrintf(", secure area of %u sectors behind it", unit.sectors - unit.publicSectors);
        // The hint is kept once for the disk, so the note appears on each unit that has a secure
        // area.
        out += StrPrintf("%s\n", s.hintBlock.empty() || !unit.HasSecureArea() ? "" : ", password hint set");
    }
    out += StrPrintf("Device time:  %.3f s over %llu commands\n", disk.DeviceTimeUs() / 1e6,
                     static_cast<unsigned long long>(disk.CommandCount()));
    return out;
}

bool ExportRawPages(SimDisk& disk, uint32_t ce, uint32_t block, uint32_t first, uint32_t last,
                    const std::filesystem::path& out, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    const std::optional<NandGeometry> g = disk.Geometry();
    if (!g)
        return fail("the disk has no flash");
    // Keeping last below pagesPerBlock also guarantees that the page loop ends, since its counter
    // cannot wrap.
    if (ce >= g->ceCount || block >= g->blocksPerCe || first > last || last >= g->pagesPerBlock)
        return fail(StrPrintf("chip enable %u, block %u, pages %u..%u lie outside the flash (%u chip enables of %u "
                              "blocks of %u pages)",
                              ce, block, first, last, g->ceCount, g->blocksPerCe, g->pagesPerBlock));
    const uint32_t spp = g->SectorsPerPage();
    std::string bytes;
    std::vector<uint8_t> data(g->pageBytes), spare(spp * 16);
    disk.WithNand([&](NandArray& nand) {
        for (uint32_t page = first; page <= last; ++page) {
            // The array numbers blocks across all chip enables: with 4096 blocks per chip enable,
            // block 5 of chip enable 1 is 4101.
            nand.Peek(ce * g->blocksPerCe + block, page, 0, spp, data.data(), spare.data());
            bytes.append(data.begin(), data.end());
            bytes.append(spare.begin(), spare.end());
        }
    });
    // The temporary file is in the target's directory, so the rename stays within one file system.
    // The process id keeps two exporting processes from sharing it.
    const std::filesystem::path temp = out.string() + ".tmp-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return fail("cannot create " + temp.string());
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // the buffer, so a full disk may show up only here.
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temp, out, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        return fail("cannot write " + out.string());
    }
    return true;
}

bool ExportLogicalDisk(const SimDisk& disk, const std::filesystem::path& out, std::string* error)
{
    return ExportSectors(disk, 0, disk.LogicalSectors(), out, error);
}

bool ExportUnits(const SimDisk& disk, const std::filesystem::path& out, std::vector<ExportedUnit>& written,
                 std::string* error)
{
    const std::vector<DiskUnit> units = disk.Units();
    // Pairs what the caller gets back with the start sector, which only the export needs.
    struct Part {
        ExportedUnit unit;
        uint32_t first;
    };
    std::vector<Part> parts;
    if (units.size() == 1 && !units[0].HasSecureArea()) {
        parts.push_back({{out, units[0].sectors, "unit"}, units[0].first});
    } else {
        // Only the last extension is split off: a/disk.img becomes a/disk-lun0.img and, for a
        // secure area, a/disk-lun0-secure.img.
        const std::string base = (out.parent_path() / out.stem()).string();
        const std::string ext = out.extension().string();
        for (std::size_t n = 0; n < units.size(); ++n) {
            const DiskUnit& u = units[n];
            const std::string name = base + "-lun" + std::to_string(n);
            parts.push_back({{name + ext, u.publicSectors, u.cdrom ? "CD-ROM unit" : "unit"}, u.first});
            if (u.HasSecureArea())
                parts.push_back(
                    {{name + "-secure" + ext, u.sectors - u.publicSectors, "secure area"}, u.first + u.publicSectors});
        }
    }
    written.clear();
    // On a failure the files already finished stay on disk, and written lists exactly those.
    for (const Part& part : parts) {
        if (!ExportSectors(disk, part.first, part.unit.sectors, part.unit.file, error))
            return false;
        written.push_back(part.unit);
    }
    return true;
}

bool ExportFirstPartition(const SimDisk& disk, const std::filesystem::path& out, ExportedUnit& written,
                          std::string* error)
{
    // Only the first unit that is not a CD-ROM is considered; the loop body returns for it either
    // way.
    for (const DiskUnit& unit : disk.Units()) {
        if (unit.cdrom)
            continue;
        uint8_t mbr[512];
        disk.ReadLogical(unit.first, 1, mbr);
        const uint32_t start = Get32(mbr + 454), size = Get32(mbr + 458);
        // The start is checked first so that the subtraction cannot wrap, and size is compared
        // with the remainder because start + size could overflow. With 1000 public sectors and a
        // start of 63, a size up to 937 passes.
        if (!Signed(mbr) || mbr[450] == 0 || size == 0 || start >= unit.publicSectors ||
            size > unit.publicSectors - start) {
            if (error)
                *error = StrPrintf("the unit at sector %u has no partition table the disk holds", unit.first);
            return false;
        }
        // This is filled in before the export runs, so the return value alone tells whether the
        // file exists.
        written = {out, size, StrPrintf("partition (type 0x%02X) of the unit at sector %u", mbr[450], unit.first)};
        return ExportSectors(disk, unit.first + start, size, out, error);
    }
    if (error)
        *error = "the disk has no removable-disk unit";
    return false;
}

bool ExportSectors(const SimDisk& disk, uint32_t firstSector, uint32_t sectors, const std::filesystem::path& out,
                   std::string* error)
{
    const std::filesystem::path temp = out.string() + ".tmp-" + std::to_string(::getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + temp.string();
        return false;
    }
    // Offsets are 64-bit because 8388608 sectors already make 4 GiB.
    const uint64_t begin = uint64_t{firstSector} * 512;
    const uint64_t end = begin + uint64_t{sectors} * 512;
    // Setting the full length first leaves holes that read as zeros wherever no chunk is written.
    bool ok = ::ftruncate(fileno(f), static_cast<off_t>(end - begin)) == 0;
    // Chunks carry sector numbers of the whole disk and are clipped to the range. For 50 sectors
    // from 100, a chunk of 16 sectors at 96 gives from 51200 and to 57344: its first 2048 bytes
    // are skipped and 6144 bytes go to file offset 0.
    disk.ForEachLogicalChunk([&](uint64_t first, uint32_t count, const uint8_t* chunk) {
        // The part of this piece that lies in the range.
        const uint64_t from = std::max(first * 512, begin), to = std::min<uint64_t>(first * 512 + count * 512ull, end);
        // After one failed write the remaining chunks are passed over. The empty case must leave
        // here, as to - from would wrap.
        if (!ok || from >= to)
            return;
        const std::size_t n = static_cast<std::size_t>(to - from);
        ok = ::pwrite(fileno(f), chunk + (from - first * 512), n, static_cast<off_t>(from - begin)) ==
             static_cast<ssize_t>(n);
    });
    // The data is forced to storage before the rename, so that a crash cannot leave the final name
    // on an incomplete file.
    ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temp, out, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        if (error)
            *error = "cannot write " + out.string();
        return false;
    }
    return true;
}

} // namespace velmira::sim
