#pragma once
// The in-memory picture of the disk area a FAT volume occupies: 512-byte sectors,
// sector 0 being the area's first sector. Storage grows in 64 KB chunks that are
// allocated only when a sector inside them is written, so the memory held is bounded
// by the chunks touched: a directory cluster far out in the volume costs one chunk.
// Growing never copies what is already there.
//
// File contents need not be held: MapFile makes a range of sectors stand for bytes of a
// file of this PC, read only when the sectors are read or walked (ForEachRun). The
// memory held then stays that of the file system's own sectors, whatever the files'
// size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmira {

inline constexpr uint32_t kSectorBytes = 512;

class SectorImage {
public:
    // Sectors per storage chunk (64 KB).
    static constexpr uint32_t kChunkSectors = 128;

    SectorImage() = default;
    SectorImage(const SectorImage&) = delete;
    SectorImage& operator=(const SectorImage&) = delete;
    SectorImage(SectorImage&&) = default;
    SectorImage& operator=(SectorImage&&) = default;

    // Copies count sectors from data (count x 512 bytes) to the image at sector.
    void Write(uint32_t sector, uint32_t count, const void* data);
    // Copies count sectors out; sectors never written read as zeros. False when a mapped
    // file could not be read (its sectors then read as zeros; see SourceFailure).
    bool Read(uint32_t sector, uint32_t count, void* data) const;
    // Writes zeros over count sectors (they count as written).
    void Zero(uint32_t sector, uint32_t count);

    // Writable bytes of sectors [sector, sector + n) with n = min(count, what is left of
    // the chunk holding sector), n >= 1. The sectors count as written; their previous
    // contents are kept, but sectors a file was mapped to hold zeros now. For
    // filling the image without an extra copy.
    std::span<uint8_t> WritableRun(uint32_t sector, uint32_t count);

    // A file whose bytes sectors may stand for; the number to hand to MapFile.
    uint32_t AddSourceFile(std::filesystem::path file);
    // Sectors [sector, sector + ceil(bytes / 512)) stand for `bytes` bytes of source file
    // `file` from byte `offset` on, the last sector's tail zero. They count as written.
    // Writing over mapped sectors (Write, Zero, WritableRun, MapFile) ends the mapping
    // there.
    void MapFile(uint32_t sector, uint32_t bytes, uint32_t file, uint64_t offset);
    // Ends any mapping of sectors [sector, sector + count); they read as zeros unless written.
    void Unmap(uint32_t sector, uint32_t count);
    // Why the last mapped read failed ("<file>: <reason>"); empty while none has.
    const std::string& SourceFailure() const { return sourceFailure_; }

    // One more than the highest sector written (0 for an empty image).
    uint64_t HighestSector() const { return highest_; }
    // HighestSector rounded up to a multiple of 4 sectors: what is written to the unit,
    // so the image always ends on a 2048-byte boundary.
    uint64_t UsedSectors() const { return (highest_ + 3u) & ~uint64_t{3}; }
    uint64_t UsedBytes() const { return UsedSectors() * kSectorBytes; }
    // Bytes of storage held (mapped files take none).
    uint64_t ResidentBytes() const;

    // Calls visit(firstSector, sectorCount, bytes) for sectors 0 .. UsedSectors() - 1 in
    // ascending order, in runs of maxSectors sectors (maxSectors >= 1; the last run may be
    // shorter); sectors never written come as zeros, mapped ones with the
    // file's bytes read just then. Stops and returns false as soon as visit returns false
    // or a mapped file cannot be read (SourceFailure says which).
    using RunVisitor = std::function<bool(uint32_t firstSector, uint32_t sectorCount, const uint8_t* bytes)>;
    bool ForEachRun(uint32_t maxSectors, const RunVisitor& visit) const;

private:
    struct FreeChunk {
        void operator()(uint8_t* bytes) const;
    };
    using ChunkPtr = std::unique_ptr<uint8_t, FreeChunk>;

    struct Mapping {
        uint32_t Sectors;
        uint32_t Bytes;
        uint32_t File;
        uint64_t Offset;
    };
    class SourceReader;

    uint8_t* Chunk(std::size_t index);
    const uint8_t* ChunkOrNull(std::size_t index) const;
    void Raise(uint64_t end);
    bool Mapped(uint32_t sector, uint32_t count) const;
    // Copies count sectors to dst, mapped ones read through reader.
    bool Fill(uint32_t sector, uint32_t count, uint8_t* dst, SourceReader& reader) const;

    std::vector<ChunkPtr> chunks_;
    uint64_t highest_ = 0;
    std::vector<std::filesystem::path> files_;
    std::map<uint32_t, Mapping> mappings_;  // by first sector; never overlapping
    mutable std::string sourceFailure_;
};

} // namespace velmira
