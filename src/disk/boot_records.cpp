#include "disk/boot_records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmira {

FatType FatTypeForSize(uint32_t totalSectors)
{
    const uint32_t mb = totalSectors / 2048;
    if (mb < 16)
        return FatType::Fat12;
    if (mb < 2048)
        return FatType::Fat16;
    return FatType::Fat32;
}

uint32_t SectorsPerClusterFor(FatType type, uint32_t partitionSectors)
{
    const uint32_t mb = partitionSectors / 2048;
    switch (type) {
    case FatType::Fat12:
        return mb <= 1 ? 2 : 8;
    case FatType::Fat16:
        if (mb <= 127)
            return 4;
        if (mb <= 255)
            return 8;
        if (mb <= 511)
            return 16;
        if (mb <= 1023)
            return 32;
        return 64;
    case FatType::Fat32:
        if (partitionSectors >= 67'108'864)
            return 64;
        if (partitionSectors >= 33'554'432)
            return 32;
        if (partitionSectors >= 16'777'216)
            return 16;
        return 8;
    }
    return 8;
}

FatLayout ComputeFatLayout(FatType type, uint32_t partitionSectors)
{
    FatLayout layout;
    layout.Type = type;
    layout.PartitionSectors = partitionSectors;
    layout.ReservedSectors = type == FatType::Fat32 ? 32 : 1;
    layout.SectorsPerCluster = SectorsPerClusterFor(type, partitionSectors);

    const uint64_t spc = layout.SectorsPerCluster;
    const uint64_t entryBytesTimes2 = type == FatType::Fat12 ? 3 : type == FatType::Fat16 ? 4 : 8;  // K
    const uint64_t usable = uint64_t(partitionSectors - layout.ReservedSectors) * 512;
    layout.ClusterEstimate = usable > 2046 ? uint32_t((usable - 2046) / (spc * 512 + entryBytesTimes2)) : 0;

    const uint64_t rootSectors = type == FatType::Fat32 ? 0 : kRootSectors16;
    if (type == FatType::Fat32) {
        layout.SectorsPerFat = uint32_t((uint64_t(partitionSectors) - 32 + 128 * spc) / (128 * spc + 1));
    } else {
        const uint64_t bytesPerTwoEntries = type == FatType::Fat12 ? 3 : 4;  // B
        layout.SectorsPerFat = uint32_t((bytesPerTwoEntries * layout.ClusterEstimate + 1022) / 1024);
    }
    // The formula can fall one entry short of the clusters the data area holds; the FAT
    // then grows by whole sectors until it has an entry for every cluster.
    const uint64_t entryBits = type == FatType::Fat12 ? 12 : type == FatType::Fat16 ? 16 : 32;
    auto clustersWith = [&](uint64_t fatSectors) {
        const uint64_t dataStart = layout.ReservedSectors + 2 * fatSectors + rootSectors;
        return partitionSectors > dataStart ? (partitionSectors - dataStart) / spc : 0;
    };
    while (uint64_t(layout.SectorsPerFat) * 512 * 8 / entryBits < clustersWith(layout.SectorsPerFat) + 2)
        ++layout.SectorsPerFat;
    layout.DataClusters = uint32_t(clustersWith(layout.SectorsPerFat));
    return layout;
}

uint32_t BuildMasterBootRecord(uint8_t* mbr, uint32_t maxSectors, uint32_t diskSignature)
{
    // The partition runs from (cylinder 0, head 1, sector 1) to (c, heads - 1, 63):
    // (c x heads + heads) x 63 - 63 sectors. Take the largest c that fits.
    auto sizeUpTo = [](uint64_t c) { return (c * kHeads + kHeads) * kSectorsPerTrack - kSectorsPerTrack; };
    int64_t cylinder = int64_t(maxSectors / kCylinderSectors) + 2;
    while (cylinder >= 0 && sizeUpTo(uint64_t(cylinder)) > maxSectors)
        --cylinder;
    if (cylinder < 0)
        return 0;
    const auto size = uint32_t(sizeUpTo(uint64_t(cylinder)));
    const auto c = uint32_t(cylinder);

    std::memset(mbr, 0, 512);
    WriteNotBootableProgram(mbr, 0, 440);
    Put32(mbr + 440, diskSignature);
    uint8_t* entry = mbr + 446;
    entry[0] = 0x00;  // not active
    entry[1] = 1;     // start head
    entry[2] = 1;     // start sector, cylinder bits 8..9 = 0
    entry[3] = 0;     // start cylinder
    entry[4] = kPartitionTypeFat32;
    entry[5] = uint8_t(kHeads - 1);
    entry[6] = uint8_t(kSectorsPerTrack + ((c / 4) & 0xC0));
    entry[7] = uint8_t(c & 0xFF);
    Put32(entry + 8, kPartitionStart);
    Put32(entry + 12, size);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return size;
}

void CopyLabelField(uint8_t* field, std::string_view label)
{
    if (label.empty())
        label = "NO NAME";
    std::memset(field, ' ', 11);
    std::memcpy(field, label.data(), std::min<std::size_t>(label.size(), 11));
}

void BuildBootSector(uint8_t* s, const FatLayout& layout, std::string_view label, uint32_t volumeSerial)
{
    const bool fat32 = layout.Type == FatType::Fat32;
    const uint32_t p = layout.PartitionSectors;
    std::memset(s, 0, 512);
    s[0] = 0xEB;
    s[1] = fat32 ? 0x58 : 0x3E;
    s[2] = 0x90;
    std::memcpy(s + 3, "KORVEL  ", 8);
    Put16(s + 11, 512);
    s[13] = uint8_t(layout.SectorsPerCluster);
    Put16(s + 14, layout.ReservedSectors);
    s[16] = 2;
    Put16(s + 17, fat32 ? 0 : kRootEntries16);
    Put16(s + 19, !fat32 && p < 65536 ? p : 0);
    s[21] = 0xF8;
    Put16(s + 22, fat32 ? 0 : layout.SectorsPerFat);
    Put16(s + 24, kSectorsPerTrack);
    Put16(s + 26, kHeads);
    Put32(s + 28, kPartitionStart);
    Put32(s + 32, p);

    // The extended block: drive number, signature 0x29, serial, label, file system name.
    uint8_t* ext = s + 36;
    std::size_t programStart = 62;
    if (fat32) {
        Put32(s + 36, layout.SectorsPerFat);
        Put16(s + 40, 0);  // flags: both FATs mirrored
        Put16(s + 42, 0);  // version 0.0
        Put32(s + 44, 2);  // root directory cluster
        Put16(s + 48, 1);  // FSInfo sector
        Put16(s + 50, 6);  // backup boot sector
        ext = s + 64;
        programStart = 90;
    }
    ext[0] = 0;  // drive number
    ext[1] = 0;
    ext[2] = 0x29;
    Put32(ext + 3, volumeSerial);
    CopyLabelField(ext + 7, label);
    const char* name = layout.Type == FatType::Fat12 ? "FAT12   " : layout.Type == FatType::Fat16 ? "FAT16   " : "FAT32   ";
    std::memcpy(ext + 18, name, 8);

    s[programStart] = 0xCD;  // INT 18h: hand over to the next boot device
    s[programStart + 1] = 0x18;
    WriteNotBootableProgram(s, programStart + 2, 510);
    s[510] = 0x55;
    s[511] = 0xAA;
}

void BuildFsInfo(uint8_t* s)
{
    std::memset(s, 0, 512);
    Put32(s + 0, 0x41615252);
    Put32(s + 484, 0x61417272);
    Put32(s + 488, 0xFFFFFFFF);
    Put32(s + 492, 2);
    s[510] = 0x55;
    s[511] = 0xAA;
}

void WriteNotBootableProgram(uint8_t* sector, std::size_t begin, std::size_t end)
{
    // 16-bit real mode, loaded at 0000:7C00. Prints the text behind the code through
    // the video BIOS (INT 10h, AH = 0Eh) and halts.
    static constexpr std::array<uint8_t, 32> kCode = {
        0xFA,              // cli
        0x31, 0xC0,        // xor ax, ax
        0x8E, 0xD8,        // mov ds, ax
        0x8E, 0xD0,        // mov ss, ax
        0xBC, 0x00, 0x7C,  // mov sp, 7C00h
        0xFB,              // sti
        0xFC,              // cld
        0xBE, 0x00, 0x00,  // mov si, text (patched below)
        0xAC,              // next: lodsb
        0x84, 0xC0,        // test al, al
        0x74, 0x09,        // jz done
        0xB4, 0x0E,        // mov ah, 0Eh
        0xBB, 0x07, 0x00,  // mov bx, 0007h
        0xCD, 0x10,        // int 10h
        0xEB, 0xF2,        // jmp next
        0xF4,              // done: hlt
        0xEB, 0xFD,        // jmp done
    };
    static constexpr char kText[] = "\r\nThis USB disk holds data only; it cannot start the computer.\r\n"
                                    "Remove it and restart.\r\n";
    if (end <= begin || end - begin < kCode.size() + sizeof kText)
        return;
    std::memset(sector + begin, 0, end - begin);
    std::memcpy(sector + begin, kCode.data(), kCode.size());
    const std::size_t textOffset = begin + kCode.size();
    Put16(sector + begin + 13, uint32_t(0x7C00 + textOffset));
    std::memcpy(sector + textOffset, kText, sizeof kText);
}

} // namespace velmira
