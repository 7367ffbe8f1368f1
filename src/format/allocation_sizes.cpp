/*
 * Works out block counts, disk sizes and the file system's alignment from the flash geometry, in
 * 512-byte sectors of which 2048 make one MB. The functions keep no state and mostly use integer
 * division, so the order of the operations decides the rounding.
 */
#include "format/allocation_sizes.h"

#include "sorting/page_mode.h"

namespace velmira {

uint32_t BlocksPerMB(uint32_t pagesPerBlock, uint32_t sectorsPerPage, uint32_t halfPageMode)
{
    const uint32_t sectorsPerBlock = pagesPerBlock * sectorsPerPage;
    if (sectorsPerBlock == 0)
        return 0;
    // The division comes first: 128 pages of 4 sectors give 4 blocks, then times the mode factor.
    // A block above 2048 sectors yields 0.
    return 2048 / sectorsPerBlock * PageModeFactor(halfPageMode);
}

double BinSize(uint32_t mb)
{
    uint64_t s;
    if (mb < 128)
        s = 2;
    else if (mb < 256)
        s = 4;
    else if (mb < 512)
        s = 8;
    else if (mb < 1024)
        s = 16;
    else if (mb < 2048)
        s = 32;
    else if (mb < 8192)
        s = 8;
    else if (mb < 16384)
        s = 16;
    else if (mb < 32768)
        s = 32;
    else
        s = 64;
    const uint64_t clusters = uint64_t{mb} * 2048 / s;
    const uint64_t fat = (clusters + 511) / 512;
    // Clusters are rounded up to whole groups of 63, then two FATs and 95 sectors are added. For
    // 1024 MB, s is 32, with 65536 clusters and 128 FAT sectors, which makes 2099007 sectors and a
    // result of about 1025.4.
    const uint64_t sectors = (clusters / 63 + 1) * s * 63 + 2 * fat + 95;
    return static_cast<double>(sectors) / 2048 + 0.5;
}

uint32_t DiskMaxLba(uint32_t dataBlocks, uint32_t pagesPerBlock, uint32_t sectorsPerPage, uint32_t halfPageMode)
{
    // The product must be nonzero and fit 32 bits. With factor 1, 1000 blocks of 128 pages and 4
    // sectors end at LBA 511999.
    const uint32_t sectors = dataBlocks * pagesPerBlock * sectorsPerPage / PageModeFactor(halfPageMode);
    return sectors - 1;
}

ClusterAlignmentResult ClusterAlignment(uint32_t sectors, uint32_t clip, uint32_t fat32, uint32_t mod,
                                        uint8_t firmwareVersion, bool mlc)
{
    uint32_t size = sectors;
    if (clip != 0 && clip * 200 < sectors)
        size = clip * 200;

    const uint32_t mb = size >> 11;
    enum class Kind { Fat12, Fat16Small, Fat16, Fat32 } kind;
    if (mb < 16)
        kind = Kind::Fat12;
    else if (mb > 2047 || (fat32 != 0 && mb > 64))
        kind = Kind::Fat32;
    else
        kind = mb < 32 ? Kind::Fat16Small : Kind::Fat16;

    const uint32_t heads = kind == Kind::Fat32 || firmwareVersion >= 0x90 ? 63 : 32;
    const uint32_t tracks = size / heads;
    const uint32_t limit = kind == Kind::Fat12 || kind == Kind::Fat16Small ? 1023 : 4095;
    uint32_t n = 16;
    // Finds the smallest n, not below 2, that keeps tracks / n under the limit. For 33288 tracks
    // and limit 4095 it stops at 9, because 8 would give 4161.
    while (n > 2 && tracks / (n - 1) < limit)
        --n;
    const uint32_t cylinders = static_cast<uint16_t>(tracks / n - 2);
    const uint32_t estimate = ((cylinders + 1) * n - 1) * heads;

    uint32_t s;
    uint32_t root;
    if (kind == Kind::Fat32) {
        s = mb < 128 ? 2 : mb <= 259 ? 4 : 8;
        // Four bytes per cluster plus two extra entries, rounded up to whole sectors.
        const uint32_t fat = (estimate / s * 4 + 519) >> 9;
        root = heads + 32 + 2 * fat;
    } else {
        if (mb < 32)
            s = 8;
        else if (mb < 64)
            s = 2;
        else if (mb < 128)
            s = 4;
        else if (mb < 256)
            s = 8;
        else if (mb < 512)
            s = 16;
        else if (mb < 1024)
            s = 32;
        else
            s = 64;
        // FAT12 packs two entries into three bytes; FAT16 uses two bytes each, plus two extra
        // entries.
        const uint32_t fat = kind == Kind::Fat12 ? ((estimate / s + 2) / 2 * 3 + 511) >> 9
                                                 : static_cast<uint16_t>((estimate / s * 2 + 515) >> 9);
        root = heads + 1 + 2 * fat;
    }

    uint32_t boundary = mlc ? 4096 : 2048;
    if (firmwareVersion >= 0x82 || firmwareVersion == 0x76)
        boundary /= 2;
    uint32_t d = root + 32;
    // Steps back by whole clusters, which leaves the alignment unchanged: with s = 8 and boundary
    // 2048, 2100 becomes 2044 and the offset is 4.
    while (d > boundary)
        d -= s;
    ClusterAlignmentResult r;
    // When mod is 1 the offset is cut to less than a cluster: d = 500 would need 1548 sectors, but
    // 4 are enough to align the clusters.
    r.Offset = mod == 1 ? (boundary - d) % s : boundary - d;
    r.RootSector = root;
    r.SectorsPerCluster = s;
    r.Boundary = boundary;
    return r;
}

} // namespace velmira
