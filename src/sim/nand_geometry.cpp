/*
 * Turns chip ID bytes and a chip enable count into a NandGeometry, or gives nothing and puts the
 * reason in `why` if the caller passed one. Sizes are tested step by step, so an accepted geometry
 * has 2 KB or 4 KB pages and 64 or 128 of them per block.
 */
#include "sim/nand_geometry.h"

#include "platform/log_format.h"

namespace velmira::sim {

std::optional<NandGeometry> DecodeGeometry(const ChipId& id, bool newId, int ceCount, std::string* why)
{
    auto refuse = [why](std::string text) -> std::optional<NandGeometry> {
        if (why)
            *why = std::move(text);
        return std::nullopt;
    };
    if (ceCount < 1 || ceCount > kMaxChipEnables)
        return refuse(StrPrintf("chip enable count %d is outside 1..8", ceCount));
    NandGeometry g;
    g.chipMb = ChipMegabytes(id);
    if (g.chipMb < 128)
        return refuse(StrPrintf("device code 0x%02X is not a large-page part the simulator models", id[1]));
    g.ceCount = static_cast<uint32_t>(ceCount);
    g.dies = 1u << (id[2] & 3);
    g.mlc = (id[2] & 0x0C) != 0;
    g.planes = 1u << ((id[4] >> 2) & 3);
    uint32_t blockKb;
    if (newId) {
        g.pageBytes = 2048u << (id[3] & 3);
        // Bit 7 shifted right by 5 lands on bit 2, above bits 4-5 moved down to 0-1. ID byte 0x21
        // gives 4096-byte pages and 128 << 2 = 512 KB blocks, hence 128 pages.
        blockKb = 128u << (((id[3] >> 4) & 3) | ((id[3] >> 5) & 4));
    } else {
        g.pageBytes = 1024u << (id[3] & 3);
        blockKb = 64u << ((id[3] >> 4) & 3);
    }
    if (g.pageBytes != 2048 && g.pageBytes != 4096)
        return refuse(StrPrintf("page size %u bytes (ID byte 4 = 0x%02X) is not 2 KB or 4 KB", g.pageBytes, id[3]));
    g.pagesPerBlock = blockKb * 1024 / g.pageBytes;
    if (g.pagesPerBlock != 64 && g.pagesPerBlock != 128)
        return refuse(StrPrintf("%u pages per block is not 64 or 128", g.pagesPerBlock));
    g.blocksPerCe = g.chipMb * 1024 / blockKb;
    return g;
}

} // namespace velmira::sim
