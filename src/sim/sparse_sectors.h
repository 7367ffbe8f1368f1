#pragma once
// A sector-addressed store that keeps only what was written, in 4 KB chunks.
// Unwritten sectors read as the fill byte.

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace velmira::sim {

class SparseSectors {
public:
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr uint32_t kChunkSectors = 8;

    explicit SparseSectors(uint8_t fill = 0x00) : fill_(fill) {}

    void Read(uint64_t sector, uint32_t count, uint8_t* out) const;
    void Write(uint64_t sector, uint32_t count, const uint8_t* in);
    void Clear() { chunks_.clear(); }

    // Chunks that hold data (each costs kChunkSectors x 512 bytes).
    std::size_t ChunkCount() const { return chunks_.size(); }
    uint8_t Fill() const { return fill_; }

    // Visits every stored chunk in no particular order: (first sector, 4096 bytes).
    template <typename F>
    void ForEachChunk(F&& visit) const
    {
        for (const auto& [index, data] : chunks_)
            visit(index * kChunkSectors, data.get());
    }

private:
    using Chunk = std::unique_ptr<uint8_t[]>;
    uint8_t fill_;
    std::unordered_map<uint64_t, Chunk> chunks_;
};

} // namespace velmira::sim
