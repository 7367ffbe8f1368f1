/*
 * Maps each sector to a chunk and an offset inside it, one sector at a time, so a transfer may
 * cross chunks freely. Sector 13 is chunk 1, byte offset 5 * 512 = 2560. Reads leave the map
 * unchanged; writes create chunks.
 */
#include "sim/sparse_sectors.h"

#include <cstring>

namespace velmira::sim {

void SparseSectors::Read(uint64_t sector, uint32_t count, uint8_t* out) const
{
    for (uint32_t i = 0; i < count; ++i, out += kSectorBytes) {
        const uint64_t s = sector + i;
        auto it = chunks_.find(s / kChunkSectors);
        if (it == chunks_.end())
            std::memset(out, fill_, kSectorBytes);
        else
            std::memcpy(out, it->second.get() + (s % kChunkSectors) * kSectorBytes, kSectorBytes);
    }
}

void SparseSectors::Write(uint64_t sector, uint32_t count, const uint8_t* in)
{
    for (uint32_t i = 0; i < count; ++i, in += kSectorBytes) {
        const uint64_t s = sector + i;
        Chunk& chunk = chunks_[s / kChunkSectors];
        if (!chunk) {
            chunk = std::make_unique<uint8_t[]>(kChunkSectors * kSectorBytes);
            // The other seven sectors of a new chunk must still read as the fill byte.
            std::memset(chunk.get(), fill_, kChunkSectors * kSectorBytes);
        }
        std::memcpy(chunk.get() + (s % kChunkSectors) * kSectorBytes, in, kSectorBytes);
    }
}

} // namespace velmira::sim
