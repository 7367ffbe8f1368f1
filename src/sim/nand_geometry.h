#pragma once
// NAND geometry decoded from a chip's ID bytes, as the datasheets define them.
//
// Classic layout (large-page parts): 3rd byte bits 0-1 = dies per chip (1 << n),
// bits 2-3 = cell type (0 = SLC, otherwise MLC); 4th byte bits 0-1 = page size
// (1 KB << n), bits 4-5 = block size (64 KB << n); 5th byte bits 2-3 = planes (1 << n).
// New-ID layout (Samsung's later parts, marked "NewID" in the catalogue): 4th byte
// bits 0-1 = page size (2 KB << n), bits 4-5 plus bit 7 as the high bit = block size
// (128 KB << n). Chip size comes from the device code (2nd byte).
//
// The simulator supports 2 KB and 4 KB pages; other geometries are refused.

#include <cstdint>
#include <optional>
#include <string>

#include "sim/sim_model.h"

namespace velmira::sim {

struct NandGeometry {
    uint32_t chipMb = 0;
    uint32_t pageBytes = 0;      // 2048 or 4096 data bytes
    uint32_t pagesPerBlock = 0;
    uint32_t blocksPerCe = 0;
    uint32_t ceCount = 0;
    uint32_t dies = 1;
    uint32_t planes = 1;
    bool mlc = false;

    static constexpr uint32_t kSpareBytesPerSector = 16;  // four 16-byte areas per 2 KB

    uint32_t SectorsPerPage() const { return pageBytes / 512; }
    uint32_t BlockKb() const { return pageBytes / 1024 * pagesPerBlock; }
    uint32_t TotalBlocks() const { return blocksPerCe * ceCount; }
    uint64_t TotalPages() const { return static_cast<uint64_t>(TotalBlocks()) * pagesPerBlock; }
    uint64_t SectorsPerBlock() const { return static_cast<uint64_t>(pagesPerBlock) * SectorsPerPage(); }
};

// Nothing (with the reason) when the ID names no supported geometry.
std::optional<NandGeometry> DecodeGeometry(const ChipId& id, bool newId, int ceCount, std::string* why = nullptr);

} // namespace velmira::sim
