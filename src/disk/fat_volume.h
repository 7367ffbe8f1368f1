#pragma once
// A FAT volume being built in memory: the sector image of its unit (master boot record,
// boot area, two FAT copies, root directory, clusters) and the operations the folder
// copy uses on it. One derived class per FAT width (fat_widths.h) supplies the FAT entry
// access; everything else lives here.
//
// Sector numbers are relative to the unit: sector 0 holds the master boot record and the
// partition starts at sector 63.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/boot_records.h"
#include "disk/dos_time.h"
#include "disk/sector_image.h"
#include "disk/short_name.h"

namespace velmira {

// A directory entry position: the cluster of the directory that holds it (1 stands for
// the fixed root directory of FAT12/16) and the entry index counted from that cluster's
// first entry.
struct DirSlot {
    uint32_t Cluster = 0;
    uint32_t Index = 0;
    bool operator==(const DirSlot&) const = default;
};

// The bytes of a file being added, handed out in order.
class EntryContent {
public:
    virtual ~EntryContent() = default;
    // Fills dst completely with the next bytes; false when they cannot be read.
    virtual bool Read(std::span<uint8_t> dst) = 0;
    // Instead of being read now, the next `bytes` bytes may be mapped to the image's
    // sectors from `sector` on (SectorImage::MapFile): true when done so.
    virtual bool MapInto(SectorImage& /*image*/, uint32_t /*sector*/, uint32_t /*bytes*/) { return false; }
};

// Content held in memory.
class MemoryContent final : public EntryContent {
public:
    explicit MemoryContent(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Read(std::span<uint8_t> dst) override;

private:
    std::span<const uint8_t> bytes_;
    std::size_t offset_ = 0;
};

enum class AddEntryResult {
    Added,
    NameExists,   // the current directory holds the short name already
    NoFreeSlot,   // the current directory has no room for the entries
    VolumeFull,   // no free cluster for the folder or the file's data
    ReadFailed,   // the content could not be read
};

class FatVolume {
public:
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;
    virtual ~FatVolume();

    // The first cluster c with after < c, c within the volume, whose FAT entry is 0;
    // EndOfChainMark() when there is none.
    virtual uint32_t FindFreeCluster(uint32_t after);
    virtual uint32_t GetFatEntry(uint32_t cluster) const = 0;
    // First sector of a cluster; clusters 0 and 1 stand for the root directory.
    virtual uint32_t ClusterToSector(uint32_t cluster) const;
    virtual void SetFatEntry(uint32_t cluster, uint32_t value) = 0;
    virtual bool IsEndOfChain(uint32_t value) const = 0;
    // The end-of-chain value this width stores: 0xFFF, 0xFFFF or 0x0FFFFFFF.
    virtual uint32_t EndOfChainMark() const = 0;

    FatType Type() const { return type_; }
    const SectorImage& Image() const { return image_; }
    uint32_t TotalSectors() const { return totalSectors_; }
    uint32_t PartitionStart() const { return kPartitionStart; }
    uint32_t PartitionSectors() const { return layout_.PartitionSectors; }
    uint32_t FatStart() const { return fatStart_; }
    uint32_t SectorsPerFat() const { return layout_.SectorsPerFat; }
    uint32_t SectorsPerCluster() const { return layout_.SectorsPerCluster; }
    // N, the cluster-count estimate of the boot sector formula.
    uint32_t ClusterCount() const { return layout_.ClusterEstimate; }
    // One more than the highest cluster number that may be allocated.
    uint32_t ClusterEnd() const { return clusterEnd_; }
    uint32_t RootDirectorySector() const { return fatStart_ + 2 * layout_.SectorsPerFat; }
    const FatLayout& Layout() const { return layout_; }
    uint32_t CurrentDirCluster() const { return currentDirCluster_; }
    bool FatDirty() const { return fatDirty_; }
    // The label as the volume holds it (see VolumeLabelText); empty for none.
    const std::string& Label() const { return label_; }
    const std::array<uint8_t, 512>& Mbr() const { return mbr_; }
    const std::array<uint8_t, 512>& BootSector() const { return bootSector_; }

    // Writes both FAT copies into the image when FatDirty is set, and clears it.
    void WriteFats();

    // --- Directory operations. They work on the current directory. ---

    // The most entries a directory may hold (its entries are numbered in 16 bits).
    static constexpr uint32_t kMaxDirectoryEntries = 65536;

    // The next unused entry (first byte 0x00 or 0xE5) after `after`, or from the start
    // of the current directory when after is empty. The search does not extend the
    // directory; AddEntry does when it is full.
    std::optional<DirSlot> FindFreeSlot(std::optional<DirSlot> after) const;
    // Whether a file or folder entry of the current directory has that 8.3 name.
    bool ShortNameExists(const ShortName& name) const;
    // The 8.3 names of the files and folders of the current directory.
    std::set<ShortName> ShortNamesInCurrentDirectory() const;
    // "\\" makes the root current; ".." , "." and 11-character 8.3 names ("README  TXT")
    // look up a folder entry of the current directory. False leaves it unchanged.
    bool ChangeDirectory(std::string_view name);
    // Adds a file (content of `size` bytes, or none for size 0) or a folder (attributes
    // with bit 0x10) with its long-name entries to the current directory. A sub-folder
    // or the FAT32 root whose entries are all used grows by one zeroed cluster at a time
    // (up to kMaxDirectoryEntries); the fixed FAT12/16 root never grows. On a failure
    // nothing of the entry stays behind: its entries are marked unused and its clusters
    // freed.
    AddEntryResult AddEntry(const ShortName& name, std::u16string_view longName, DosDateTime written,
                            uint8_t attributes, EntryContent* content, uint32_t size);

    enum class ChainResult { Written, VolumeFull, ReadFailed };
    // Writes size bytes into the chain that starts at the allocated cluster `first`,
    // taking free clusters in ascending order; the chain ends with the end-of-chain mark
    // wherever the writing stopped.
    ChainResult WriteChain(EntryContent& content, uint32_t size, uint32_t first);

protected:
    // Builds the unit up to the first FAT entries (totalSectors >= 2016, one cylinder).
    FatVolume(FatType type, uint32_t totalSectors, std::string_view label);

    // Called last by the derived constructor, after the first FAT entries: builds the
    // root directory with the volume label entry.
    void BuildRootDirectory();

    // The FAT copy in memory. Derived classes store entries through it and report each
    // store with NoteFatStore.
    std::span<uint8_t> FatBytes() { return {fat_.get(), fatBytes_}; }
    std::span<const uint8_t> FatBytes() const { return {fat_.get(), fatBytes_}; }
    void NoteFatStore(uint32_t cluster, std::size_t byteEnd, uint32_t value);
    // Number of entries the FAT copy holds.
    uint32_t FatEntryCapacity() const { return fatEntries_; }

private:
    struct Extent {
        uint32_t Cluster;
        uint32_t FirstSector;
        uint32_t Entries;
    };
    std::vector<Extent> DirectoryExtents(uint32_t dirCluster) const;
    // Links one more zeroed cluster to the current directory: Added, NoFreeSlot (it
    // cannot grow) or VolumeFull.
    AddEntryResult ExtendCurrentDirectory();
    // Calls visit(slot, entry) for the entries of the current directory from `from` on,
    // until visit returns false.
    template <typename Visit>
    void ScanCurrentDirectory(std::optional<DirSlot> after, Visit&& visit) const;
    void ReadEntry(DirSlot slot, uint8_t* entry) const;
    void WriteEntry(DirSlot slot, const uint8_t* entry);
    void FreeChain(uint32_t first);
    // Fills `bytes` bytes of consecutive sectors from `sector` on with content, the last
    // sector zero-padded.
    bool FillSectors(EntryContent& content, uint32_t sector, uint32_t bytes);
    bool ClusterInRange(uint32_t cluster) const { return cluster >= 2 && cluster < clusterEnd_; }

    FatType type_;
    SectorImage image_;
    struct FreeBytes {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, FreeBytes> fat_;  // zero pages from calloc: untouched entries cost nothing
    std::size_t fatBytes_ = 0;
    uint32_t fatEntries_ = 0;
    std::size_t fatWrittenEnd_ = 0;  // bytes of fat_ that may differ from zero
    uint32_t totalSectors_;
    std::string label_;
    uint32_t fatStart_ = 0;
    FatLayout layout_;
    uint32_t clusterEnd_ = 2;
    uint32_t freeHint_ = 2;  // every cluster in [2, freeHint_) is in use
    uint32_t currentDirCluster_ = 0;
    std::array<uint8_t, 512> mbr_{};
    std::array<uint8_t, 512> bootSector_{};
    std::array<uint8_t, 512> fsInfo_{};
    bool fatDirty_ = false;
};

} // namespace velmira
