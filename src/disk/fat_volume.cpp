/*
 * Builds a FAT volume in memory as a sector image plus a separate working copy of the FAT. The
 * constructor lays down the boot records, the derived class adds its first FAT entries, and
 * BuildRootDirectory completes the empty volume. AddEntry then finds directory slots, takes
 * clusters and has WriteChain fill them, working in the directory ChangeDirectory last selected.
 * Directory and file data go straight to the image, but FAT changes stay in the working copy until
 * WriteFats runs, so it must follow the last AddEntry before the image is used.
 */
#include "disk/fat_volume.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "disk/directory_entries.h"
#include "disk/volume_serial.h"
#include "platform/clock.h"

namespace velmira {

namespace {

uint8_t PartitionTypeByte(FatType type)
{
    switch (type) {
    case FatType::Fat12:
        return kPartitionTypeFat12;
    case FatType::Fat16:
        return kPartitionTypeFat16;
    case FatType::Fat32:
        return kPartitionTypeFat32;
    }
    return kPartitionTypeFat32;
}

constexpr uint32_t kNoSlotCluster = 0xFFFFFFFF;  // "-1": a search from the start

} // namespace

bool MemoryContent::Read(std::span<uint8_t> dst)
{
    // offset_ never passes the end, so the subtraction cannot wrap. A request larger than the rest
    // fails whole and consumes nothing.
    if (dst.size() > bytes_.size() - offset_)
        return false;
    std::memcpy(dst.data(), bytes_.data() + offset_, dst.size());
    offset_ += dst.size();
    return true;
}

FatVolume::FatVolume(FatType type, uint32_t totalSectors, std::string_view requestedLabel)
    : type_(type), totalSectors_(totalSectors), label_(VolumeLabelText(requestedLabel))
{
    const uint32_t partition = BuildMasterBootRecord(mbr_.data(), totalSectors - kPartitionStart, DrawVolumeSerial());
    // Offset 446 is the first partition entry of the master boot record and byte 4 within it is
    // the partition type.
    mbr_[446 + 4] = PartitionTypeByte(type);
    layout_ = ComputeFatLayout(type, partition);
    BuildBootSector(bootSector_.data(), layout_, label_, DrawVolumeSerial());

    fatStart_ = kPartitionStart + layout_.ReservedSectors;
    fatBytes_ = std::size_t{layout_.SectorsPerFat} * kSectorBytes;
    fat_.reset(static_cast<uint8_t*>(std::calloc(fatBytes_, 1)));
    if (!fat_)
        throw std::bad_alloc();
    // The division drops a partial entry at the end: a 512-byte FAT sector holds 4096 bits, which
    // is 341 whole FAT12 entries.
    const uint64_t fatBits = type == FatType::Fat12 ? 12 : type == FatType::Fat16 ? 16 : 32;
    fatEntries_ = uint32_t(uint64_t(fatBytes_) * 8 / fatBits);
    // Every cluster the data area holds can be allocated (clusters 2 .. DataClusters + 1),
    // and none beyond it; the FAT has an entry for each.
    clusterEnd_ = std::min(layout_.DataClusters + 2, fatEntries_);

    const uint32_t afterRoot = type == FatType::Fat32 ? layout_.SectorsPerCluster : kRootSectors16;
    // Zeroing comes before the record writes below, which it would otherwise wipe. It also makes
    // the FAT area zero, which WriteFats relies on when it skips the untouched tail.
    image_.Zero(0, RootDirectorySector() + 32 + afterRoot);
    image_.Write(0, 1, mbr_.data());
    if (type == FatType::Fat32) {
        BuildFsInfo(fsInfo_.data());
        std::array<uint8_t, 512> signature{};
        signature[510] = 0x55;
        signature[511] = 0xAA;
        // FAT32 keeps a backup of its three boot sectors six sectors into the partition, so with
        // the partition at 63 the copies occupy unit sectors 63 to 65 and 69 to 71.
        for (uint32_t copy : {0u, 6u}) {
            image_.Write(kPartitionStart + copy, 1, bootSector_.data());
            image_.Write(kPartitionStart + copy + 1, 1, fsInfo_.data());
            image_.Write(kPartitionStart + copy + 2, 1, signature.data());
        }
    } else {
        image_.Write(kPartitionStart, 1, bootSector_.data());
    }
    currentDirCluster_ = 0;
    fatDirty_ = true;
}

FatVolume::~FatVolume() = default;

// The FAT copy comes from calloc, so it has to go back through free rather than delete.
void FatVolume::FreeBytes::operator()(uint8_t* bytes) const { std::free(bytes); }

// Writes the whole first stretch of the root, so it must run before any AddEntry or it would erase
// the entries. A label takes the first slot; without one the root starts out empty.
void FatVolume::BuildRootDirectory()
{
    const uint32_t sectors = type_ == FatType::Fat32 ? layout_.SectorsPerCluster : kRootSectors16;
    std::vector<uint8_t> root(std::size_t{sectors} * kSectorBytes, 0);
    if (!label_.empty()) {
        ShortName name;
        CopyLabelField(reinterpret_cast<uint8_t*>(name.data()), label_);
        EncodeShortEntry(root.data(), name, kAttrVolumeLabel, DosDateTimeUtc(StationClock().Now()), 0, 0);
    }
    image_.Write(RootDirectorySector(), sectors, root.data());
}

uint32_t FatVolume::ClusterToSector(uint32_t cluster) const
{
    if (cluster < 2)
        return RootDirectorySector();
    // Counts a fixed root area ahead of cluster 2, the FAT12/16 arrangement. With 4 sectors per
    // cluster, cluster 5 starts 12 sectors past the end of that area.
    return RootDirectorySector() + kRootSectors16 + (cluster - 2) * layout_.SectorsPerCluster;
}

uint32_t FatVolume::FindFreeCluster(uint32_t after)
{
    // The sum is made in 64 bits so that an `after` of 0xFFFFFFFF does not wrap to 0 and restart
    // the search at the beginning.
    uint32_t start = uint32_t(std::max<uint64_t>(uint64_t(after) + 1, 2));
    // Only a search that covers everything from the hint on may move the hint. With the hint at
    // 10, a search after 1 starts at 10 and may raise it; one after 20 has not looked at 10 to 20
    // and leaves it alone.
    const bool fromHint = start <= freeHint_;
    if (fromHint)
        start = freeHint_;
    for (uint32_t c = start; c < clusterEnd_; ++c) {
        if (GetFatEntry(c) == 0) {
            if (fromHint)
                freeHint_ = c;
            return c;
        }
    }
    if (fromHint)
        freeHint_ = clusterEnd_;
    return EndOfChainMark();
}

void FatVolume::NoteFatStore(uint32_t cluster, std::size_t byteEnd, uint32_t value)
{
    // This mark only grows, even when an entry is set back to 0, so WriteFats still overwrites a
    // value it stored in the image earlier.
    fatWrittenEnd_ = std::max(fatWrittenEnd_, byteEnd);
    // Freeing a cluster below the hint pulls the hint back; otherwise FindFreeCluster would skip
    // that cluster for good.
    if (value == 0 && cluster >= 2 && cluster < freeHint_)
        freeHint_ = cluster;
    fatDirty_ = true;
}

void FatVolume::WriteFats()
{
    if (!fatDirty_)
        return;
    // Beyond fatWrittenEnd_ the FAT is zero, as the image already is there.
    const auto sectors = uint32_t((fatWrittenEnd_ + kSectorBytes - 1) / kSectorBytes);
    image_.Write(fatStart_, sectors, fat_.get());
    image_.Write(fatStart_ + layout_.SectorsPerFat, sectors, fat_.get());
    fatDirty_ = false;
}

std::vector<FatVolume::Extent> FatVolume::DirectoryExtents(uint32_t dirCluster) const
{
    // The fixed root has no chain, so it is reported as one extent under cluster 1, which
    // ClusterToSector maps back to the root for ReadEntry and WriteEntry.
    if (dirCluster == 0 && type_ != FatType::Fat32)
        return {{1, RootDirectorySector(), kRootEntries16}};
    std::vector<Extent> extents;
    const uint32_t entries = layout_.SectorsPerCluster * kEntriesPerSector;
    uint32_t c = dirCluster == 0 ? 2 : dirCluster;
    // The size limit ends the walk even if the chain loops back on itself.
    while (ClusterInRange(c) && extents.size() < clusterEnd_) {
        extents.push_back({c, ClusterToSector(c), entries});
        const uint32_t next = GetFatEntry(c);
        if (IsEndOfChain(next))
            break;
        c = next;
    }
    return extents;
}

// Visits the entries after `after` in chain order, loading each sector once. The entry pointer
// refers to a local buffer, so a visitor must copy what it wants to keep. If the cluster of
// `after` is not in the current directory, nothing is visited.
template <typename Visit>
void FatVolume::ScanCurrentDirectory(std::optional<DirSlot> after, Visit&& visit) const
{
    bool started = !after || after->Cluster == 0 || after->Cluster == kNoSlotCluster;
    std::array<uint8_t, 512> sector{};
    for (const Extent& extent : DirectoryExtents(currentDirCluster_)) {
        uint32_t i = 0;
        if (!started) {
            if (extent.Cluster != after->Cluster)
                continue;
            started = true;
            // When `after` was the last entry of its cluster, this equals extent.Entries, the
            // inner loop does nothing and the scan goes on with the next cluster.
            i = after->Index + 1;
        }
        uint32_t loaded = 0xFFFFFFFF;
        for (; i < extent.Entries; ++i) {
            if (i / kEntriesPerSector != loaded) {
                loaded = i / kEntriesPerSector;
                image_.Read(extent.FirstSector + loaded, 1, sector.data());
            }
            if (!visit(DirSlot{extent.Cluster, i}, sector.data() + (i % kEntriesPerSector) * kDirEntryBytes))
                return;
        }
    }
}

void FatVolume::ReadEntry(DirSlot slot, uint8_t* entry) const
{
    std::array<uint8_t, 512> sector{};
    image_.Read(ClusterToSector(slot.Cluster) + slot.Index / kEntriesPerSector, 1, sector.data());
    std::memcpy(entry, sector.data() + (slot.Index % kEntriesPerSector) * kDirEntryBytes, kDirEntryBytes);
}

void FatVolume::WriteEntry(DirSlot slot, const uint8_t* entry)
{
    // The index runs across the sectors of the cluster: with 16 entries per sector, index 20 is
    // the fifth entry of the second sector. The sector is read first so that its other entries
    // survive the write.
    const uint32_t at = ClusterToSector(slot.Cluster) + slot.Index / kEntriesPerSector;
    std::array<uint8_t, 512> sector{};
    image_.Read(at, 1, sector.data());
    std::memcpy(sector.data() + (slot.Index % kEntriesPerSector) * kDirEntryBytes, entry, kDirEntryBytes);
    image_.Write(at, 1, sector.data());
}

std::optional<DirSlot> FatVolume::FindFreeSlot(std::optional<DirSlot> after) const
{
    std::optional<DirSlot> found;
    ScanCurrentDirectory(after, [&](DirSlot slot, const uint8_t* entry) {
        if (entry[0] == kEntryFree || entry[0] == kEntryDeleted) {
            found = slot;
            return false;
        }
        return true;
    });
    return found;
}

namespace {

// A file or folder entry: in use, not a long-name part and not the volume label.
bool IsNamedEntry(const uint8_t* entry)
{
    // A never-used entry would pass this test, so callers stop at kEntryFree before asking.
    return entry[0] != kEntryDeleted && entry[11] != kAttrLongName && (entry[11] & kAttrVolumeLabel) == 0;
}

} // namespace

bool FatVolume::ShortNameExists(const ShortName& name) const
{
    bool exists = false;
    ScanCurrentDirectory(std::nullopt, [&](DirSlot, const uint8_t* entry) {
        // A 0x00 first byte ends the directory. Stopping there is correct because AddEntry fills
        // unused slots from the front, leaving no used entry behind one.
        if (entry[0] == kEntryFree)
            return false;
        if (IsNamedEntry(entry) && std::memcmp(entry, name.data(), name.size()) == 0)
            exists = true;
        return !exists;
    });
    return exists;
}

std::set<ShortName> FatVolume::ShortNamesInCurrentDirectory() const
{
    std::set<ShortName> names;
    ScanCurrentDirectory(std::nullopt, [&](DirSlot, const uint8_t* entry) {
        if (entry[0] == kEntryFree)
            return false;
        if (IsNamedEntry(entry)) {
            ShortName name;
            std::memcpy(name.data(), entry, name.size());
            names.insert(name);
        }
        return true;
    });
    return names;
}

bool FatVolume::ChangeDirectory(std::string_view name)
{
    if (name == "\\") {
        currentDirCluster_ = 0;
        return true;
    }
    ShortName wanted;
    wanted.fill(' ');
    if (name == "." || name == "..")
        std::copy(name.begin(), name.end(), wanted.begin());
    else if (name.size() == wanted.size())
        std::copy(name.begin(), name.end(), wanted.begin());
    else
        return false;

    std::optional<uint32_t> target;
    ScanCurrentDirectory(std::nullopt, [&](DirSlot, const uint8_t* entry) {
        if (entry[0] == kEntryFree)
            return false;
        // In a sub-folder the ".." entry holds the parent's cluster, or 0 for the root, which is
        // exactly the form currentDirCluster_ uses. The root has no such entry, so ".." fails
        // there.
        if (IsNamedEntry(entry) && (entry[11] & kAttrDirectory) != 0 &&
            std::memcmp(entry, wanted.data(), wanted.size()) == 0)
            target = EntryFirstCluster(entry);
        return !target;
    });
    if (!target)
        return false;
    currentDirCluster_ = *target;
    return true;
}

AddEntryResult FatVolume::AddEntry(const ShortName& name, std::u16string_view longName, DosDateTime written,
                                   uint8_t attributes, EntryContent* content, uint32_t size)
{
    // Tested before anything is changed, so a duplicate name leaves the directory and the FAT as
    // they were.
    if (ShortNameExists(name))
        return AddEntryResult::NameExists;
    fatDirty_ = true;

    const bool folder = (attributes & kAttrDirectory) != 0;
    if (folder || content == nullptr)
        size = 0;
    const std::size_t longEntries = LongNameEntryCount(longName.size());
    const std::size_t slotsNeeded = longEntries + 1;
    std::vector<DirSlot> slots;
    std::optional<DirSlot> at;
    while (slots.size() < slotsNeeded) {
        std::optional<DirSlot> next = FindFreeSlot(at);
        if (!next) {
            // The search goes on into the cluster the directory grows by.
            const AddEntryResult grown = ExtendCurrentDirectory();
            if (grown != AddEntryResult::Added)
                return grown;
            // The search resumes behind the last slot already collected, so no slot is taken
            // twice.
            next = FindFreeSlot(at);
            if (!next)
                return AddEntryResult::NoFreeSlot;
        }
        at = next;
        slots.push_back(*at);
    }

    // The cluster is taken before any entry is written, so a full volume leaves no
    // orphaned long-name entries behind. An empty file needs none.
    uint32_t first = 0;
    if (folder || size > 0) {
        first = FindFreeCluster(1);
        if (IsEndOfChain(first))
            return AddEntryResult::VolumeFull;
        // Marking the cluster at once takes it out of later free searches.
        SetFatEntry(first, EndOfChainMark());
    }

    uint8_t entry[kDirEntryBytes];
    const uint8_t checksum = ShortNameChecksum(name);
    for (std::size_t sequence = 1; sequence <= longEntries; ++sequence) {
        EncodeLongNameEntry(entry, longName, sequence, checksum);
        // Long-name parts are stored in reverse, with part 1 directly before the short entry in
        // slot order. With two parts, part 2 goes to slots[0], part 1 to slots[1] and the short
        // entry to slots[2].
        WriteEntry(slots[slotsNeeded - 1 - sequence], entry);
    }

    if (folder) {
        const uint32_t sector = ClusterToSector(first);
        std::array<uint8_t, 512> dots{};
        ShortName dot;
        dot.fill(' ');
        dot[0] = '.';
        EncodeShortEntry(dots.data(), dot, attributes, {}, first, 0);
        dot[1] = '.';
        // The parent is recorded as 0 when it is the root, on FAT32 too, although the root's chain
        // there starts at cluster 2.
        EncodeShortEntry(dots.data() + kDirEntryBytes, dot, attributes, {}, currentDirCluster_, 0);
        image_.Write(sector, 1, dots.data());
        image_.Zero(sector + 1, layout_.SectorsPerCluster - 1);
    }

    EncodeShortEntry(entry, name, attributes, written, first, size);
    WriteEntry(slots.back(), entry);

    if (!folder && size > 0) {
        const ChainResult chain = WriteChain(*content, size, first);
        if (chain != ChainResult::Written) {
            // The entries were written ahead of the data, so they are withdrawn here. FreeChain
            // can then follow the chain because WriteChain terminates it on failure as well.
            for (const DirSlot& slot : slots) {
                ReadEntry(slot, entry);
                entry[0] = kEntryDeleted;
                WriteEntry(slot, entry);
            }
            FreeChain(first);
            return chain == ChainResult::VolumeFull ? AddEntryResult::VolumeFull : AddEntryResult::ReadFailed;
        }
    }
    return AddEntryResult::Added;
}

AddEntryResult FatVolume::ExtendCurrentDirectory()
{
    if (currentDirCluster_ == 0 && type_ != FatType::Fat32)
        return AddEntryResult::NoFreeSlot;  // the fixed root of FAT12/16
    const std::vector<Extent> extents = DirectoryExtents(currentDirCluster_);
    const uint64_t entriesPerCluster = uint64_t{layout_.SectorsPerCluster} * kEntriesPerSector;
    // With 8 sectors of 16 entries per cluster, a cluster holds 128 entries and a directory can
    // reach 512 clusters.
    if (extents.empty() || (extents.size() + 1) * entriesPerCluster > kMaxDirectoryEntries)
        return AddEntryResult::NoFreeSlot;
    const uint32_t added = FindFreeCluster(1);
    if (IsEndOfChain(added))
        return AddEntryResult::VolumeFull;
    // Zeroed first: entries starting with 0x00 are free and end the directory.
    image_.Zero(ClusterToSector(added), layout_.SectorsPerCluster);
    SetFatEntry(added, EndOfChainMark());
    // Linked last, so the chain never leads to a cluster that is not yet zeroed and terminated.
    SetFatEntry(extents.back().Cluster, added);
    return AddEntryResult::Added;
}

// Example with 4096-byte clusters, 10000 bytes, first = 5 and clusters 6 and 9 free: the first
// pass links 5 to 6 to 9 and fills 8192 bytes from cluster 5; the second puts the remaining 1808
// bytes in cluster 9 and ends the chain there.
FatVolume::ChainResult FatVolume::WriteChain(EntryContent& content, uint32_t size, uint32_t first)
{
    // Clusters are taken in ascending order; runs of consecutive clusters are filled with
    // one read each, straight into the image.
    const uint32_t clusterBytes = layout_.SectorsPerCluster * kSectorBytes;
    uint32_t b = first;
    uint32_t remaining = size;
    for (;;) {
        uint32_t last = b;
        uint32_t bytes = std::min(remaining, clusterBytes);
        uint32_t next = 0;  // first cluster of the following run
        bool full = false;
        while (bytes < remaining) {
            // The newest cluster of a run still reads 0 in the FAT until its link is stored, so
            // the search must start behind it.
            const uint32_t n = FindFreeCluster(last);
            if (IsEndOfChain(n)) {
                full = true;
                break;
            }
            SetFatEntry(last, n);
            if (n != last + 1) {
                next = n;
                break;
            }
            last = n;
            bytes += std::min(remaining - bytes, clusterBytes);
        }
        if (!FillSectors(content, ClusterToSector(b), bytes)) {
            // If the following run was already linked, its first cluster is the chain's end and
            // gets the mark; marking `last` instead would cut that cluster off.
            SetFatEntry(next != 0 ? next : last, EndOfChainMark());
            return ChainResult::ReadFailed;
        }
        remaining -= bytes;
        // On a full volume the part that fits has been written by now, and the chain is closed
        // before the failure is reported.
        if (full || next == 0) {
            SetFatEntry(last, EndOfChainMark());
            return full ? ChainResult::VolumeFull : ChainResult::Written;
        }
        b = next;
    }
}

bool FatVolume::FillSectors(EntryContent& content, uint32_t sector, uint32_t bytes)
{
    if (content.MapInto(image_, sector, bytes))
        return true;
    while (bytes > 0) {
        // The run may be shorter than asked for, hence the loop. For a final 1808 bytes in a
        // 4-sector run, the last 240 bytes are cleared.
        const std::span<uint8_t> run = image_.WritableRun(sector, (bytes + kSectorBytes - 1) / kSectorBytes);
        const std::size_t take = std::min<std::size_t>(run.size(), bytes);
        if (!content.Read(run.first(take)))
            return false;
        std::memset(run.data() + take, 0, run.size() - take);  // the last sector's tail
        sector += uint32_t(run.size() / kSectorBytes);
        bytes -= uint32_t(take);
    }
    return true;
}

void FatVolume::FreeChain(uint32_t first)
{
    uint32_t c = first;
    for (uint32_t steps = 0; ClusterInRange(c) && steps < clusterEnd_; ++steps) {
        // The link is read before the entry is cleared, since clearing it loses the way to the
        // rest of the chain.
        const uint32_t next = GetFatEntry(c);
        SetFatEntry(c, 0);
        // The content may have mapped file bytes to these sectors through MapInto, so the mapping
        // is dropped along with the cluster.
        image_.Unmap(ClusterToSector(c), layout_.SectorsPerCluster);
        if (next == 0 || IsEndOfChain(next))
            break;
        c = next;
    }
}

} // namespace velmira
