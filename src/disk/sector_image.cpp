#include "disk/sector_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velmira {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{SectorImage::kChunkSectors} * kSectorBytes;

// Stands for chunks that were never written. Left in zero-initialised storage, so its
// pages cost nothing until somebody reads them.
const uint8_t kZeroChunk[kChunkBytes] = {};

} // namespace

void SectorImage::FreeChunk::operator()(uint8_t* bytes) const { std::free(bytes); }

uint8_t* SectorImage::Chunk(std::size_t index)
{
    if (index >= chunks_.size())
        chunks_.resize(index + 1);
    if (!chunks_[index]) {
        // calloc hands out fresh zero pages for a block this size without touching them.
        auto* bytes = static_cast<uint8_t*>(std::calloc(1, kChunkBytes));
        if (bytes == nullptr)
            throw std::bad_alloc();
        chunks_[index].reset(bytes);
    }
    return chunks_[index].get();
}

const uint8_t* SectorImage::ChunkOrNull(std::size_t index) const
{
    return index < chunks_.size() ? chunks_[index].get() : nullptr;
}

void SectorImage::Raise(uint64_t end) { highest_ = std::max(highest_, end); }

std::span<uint8_t> SectorImage::WritableRun(uint32_t sector, uint32_t count)
{
    const uint32_t offset = sector % kChunkSectors;
    const uint32_t n = std::max<uint32_t>(1, std::min(count, kChunkSectors - offset));
    uint8_t* chunk = Chunk(sector / kChunkSectors);
    Raise(uint64_t{sector} + n);
    return {chunk + std::size_t{offset} * kSectorBytes, std::size_t{n} * kSectorBytes};
}

void SectorImage::Write(uint32_t sector, uint32_t count, const void* data)
{
    const auto* src = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const std::span<uint8_t> run = WritableRun(sector, count);
        std::memcpy(run.data(), src, run.size());
        const auto n = static_cast<uint32_t>(run.size() / kSectorBytes);
        src += run.size();
        sector += n;
        count -= n;
    }
}

void SectorImage::Zero(uint32_t sector, uint32_t count)
{
    while (count > 0) {
        const uint32_t offset = sector % kChunkSectors;
        const uint32_t n = std::min(count, kChunkSectors - offset);
        const std::size_t index = sector / kChunkSectors;
        if (ChunkOrNull(index) != nullptr)
            std::memset(chunks_[index].get() + std::size_t{offset} * kSectorBytes, 0, std::size_t{n} * kSectorBytes);
        // A chunk not yet allocated reads as zeros already.
        Raise(uint64_t{sector} + n);
        sector += n;
        count -= n;
    }
}

void SectorImage::Read(uint32_t sector, uint32_t count, void* data) const
{
    auto* dst = static_cast<uint8_t*>(data);
    while (count > 0) {
        const uint32_t offset = sector % kChunkSectors;
        const uint32_t n = std::min(count, kChunkSectors - offset);
        const std::size_t bytes = std::size_t{n} * kSectorBytes;
        if (const uint8_t* chunk = ChunkOrNull(sector / kChunkSectors))
            std::memcpy(dst, chunk + std::size_t{offset} * kSectorBytes, bytes);
        else
            std::memset(dst, 0, bytes);
        dst += bytes;
        sector += n;
        count -= n;
    }
}

uint64_t SectorImage::ResidentBytes() const
{
    return uint64_t(std::count_if(chunks_.begin(), chunks_.end(), [](const ChunkPtr& c) { return c != nullptr; })) *
           kChunkBytes;
}

bool SectorImage::ForEachRun(uint32_t maxSectors, const RunVisitor& visit) const
{
    maxSectors = std::max<uint32_t>(1, maxSectors);
    const uint64_t end = UsedSectors();
    uint64_t sector = 0;
    while (sector < end) {
        const auto offset = static_cast<uint32_t>(sector % kChunkSectors);
        const auto n = static_cast<uint32_t>(std::min<uint64_t>({maxSectors, kChunkSectors - offset, end - sector}));
        const uint8_t* chunk = ChunkOrNull(static_cast<std::size_t>(sector / kChunkSectors));
        const uint8_t* bytes = (chunk != nullptr ? chunk : kZeroChunk) + std::size_t{offset} * kSectorBytes;
        if (!visit(static_cast<uint32_t>(sector), n, bytes))
            return false;
        sector += n;
    }
    return true;
}

} // namespace velmira
