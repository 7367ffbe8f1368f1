#pragma once
// The in-memory picture of the disk area a FAT volume occupies: 512-byte sectors,
// sector 0 being the area's first sector. Storage grows in 4 MB chunks that are
// allocated only when a sector inside them is written, so the memory held is bounded
// by the highest sector written (and, for a sparse picture, by the chunks touched).
// Growing never copies what is already there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace velmira {

inline constexpr uint32_t kSectorBytes = 512;

class SectorImage {
public:
    // Sectors per storage chunk (4 MB).
    static constexpr uint32_t kChunkSectors = 8192;

    SectorImage() = default;
    SectorImage(const SectorImage&) = delete;
    SectorImage& operator=(const SectorImage&) = delete;
    SectorImage(SectorImage&&) = default;
    SectorImage& operator=(SectorImage&&) = default;

    // Copies count sectors from data (count x 512 bytes) to the image at sector.
    void Write(uint32_t sector, uint32_t count, const void* data);
    // Copies count sectors out; sectors never written read as zeros.
    void Read(uint32_t sector, uint32_t count, void* data) const;
    // Writes zeros over count sectors (they count as written).
    void Zero(uint32_t sector, uint32_t count);

    // Writable bytes of sectors [sector, sector + n) with n = min(count, what is left of
    // the chunk holding sector), n >= 1. The sectors count as written; their previous
    // contents are kept. For filling the image without an extra copy.
    std::span<uint8_t> WritableRun(uint32_t sector, uint32_t count);

    // One more than the highest sector written (0 for an empty image).
    uint64_t HighestSector() const { return highest_; }
    // HighestSector rounded up to a multiple of 4 sectors: what is written to the unit,
    // so the image always ends on a 2048-byte boundary.
    uint64_t UsedSectors() const { return (highest_ + 3u) & ~uint64_t{3}; }
    uint64_t UsedBytes() const { return UsedSectors() * kSectorBytes; }
    // Bytes of storage held.
    uint64_t ResidentBytes() const;

    // Calls visit(firstSector, sectorCount, bytes) for sectors 0 .. UsedSectors() - 1 in
    // ascending order, in runs of at most maxSectors sectors (maxSectors >= 1) that never
    // cross a chunk boundary; sectors never written come as zeros. Stops and returns false
    // as soon as visit returns false.
    using RunVisitor = std::function<bool(uint32_t firstSector, uint32_t sectorCount, const uint8_t* bytes)>;
    bool ForEachRun(uint32_t maxSectors, const RunVisitor& visit) const;

private:
    struct FreeChunk {
        void operator()(uint8_t* bytes) const;
    };
    using ChunkPtr = std::unique_ptr<uint8_t, FreeChunk>;

    uint8_t* Chunk(std::size_t index);
    const uint8_t* ChunkOrNull(std::size_t index) const;
    void Raise(uint64_t end);

    std::vector<ChunkPtr> chunks_;
    uint64_t highest_ = 0;
};

} // namespace velmira
