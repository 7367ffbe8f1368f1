#pragma once
// On-flash structures written by hand, page by page, as the station lays them out for
// a 0xA4 controller on the default simulated model (one chip enable, 8192 blocks of 64
// pages of 2 KB): boot page and page sector in block 8000, information block 8001, two
// windows (8002, 8003) of 256 and 10 pairs over blocks 100..611 and 700..719, firmware
// copies in blocks 4 and 8188. Tests change single bytes to break them.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "sim/sim_disk.h"

namespace velmira::sim::test {

constexpr uint32_t kBoot = 8000, kInfo = 8001, kWindow0 = 8002, kWindow1 = 8003, kAux = 8004, kSpare = 8005;
constexpr uint32_t kIsp[2] = {4, 8188};
constexpr uint32_t kLastPairs = 10;
constexpr uint32_t kDataBlocks = 2 * (256 + kLastPairs);
constexpr uint32_t kMaxLba = kDataBlocks * 64 * 4 - 1;

inline uint32_t DataBlock(uint32_t j) { return j < 512 ? 100 + j : 700 + (j - 512); }

struct Page {
    std::array<uint8_t, 2048> data;
    std::array<uint8_t, 64> spare;
    Page() { data.fill(0xFF), spare.fill(0xFF); }
    void Be16(std::size_t at, uint32_t v) { data[at] = static_cast<uint8_t>(v >> 8), data[at + 1] = v & 0xFF; }
    void Tag(uint16_t tag, uint16_t field)
    {
        spare[0] = tag & 0xFF, spare[1] = static_cast<uint8_t>(tag >> 8), spare[2] = 0xF0;
        for (int a = 1; a < 4; ++a) {
            spare[16 * a] = field & 0xFF;
            spare[16 * a + 1] = static_cast<uint8_t>(field >> 8);
            spare[16 * a + 2] = static_cast<uint8_t>((field >> 8) ^ (field & 0xFF));
        }
    }
};

// What the station writes for a 0xA4 controller on the default model (one chip
// enable, 8192 blocks of 64 pages of 2 KB): two windows, 266 pairs.
struct Layout {
    Page boot, pageSector, info, window[2], ispHeader, ispImage;

    Layout()
    {
        uint8_t* b = boot.data.data();
        std::fill(b, b + 64, 0);
        const uint8_t sig[4] = {0x5A, 0xA5, 0xA5, 0x5A};
        std::memcpy(b, sig, 4);
        b[8] = kMaxLba >> 24, b[9] = (kMaxLba >> 16) & 0xFF, b[10] = (kMaxLba >> 8) & 0xFF, b[11] = kMaxLba & 0xFF;
        boot.Be16(12, kAux);
        b[21] = 2;
        boot.Be16(22, kLastPairs);
        b[25] = 0;
        b[30] = 0;
        boot.Be16(34, kInfo);
        b[43] = 0xA4;
        boot.Be16(46, kSpare);
        b[49] = 0x11;  // k = 1, N = 2
        boot.Be16(52, kIsp[0] >> 2);
        boot.Be16(54, kIsp[1] >> 2);
        Repeat();
        boot.Tag(0x80, 0x80);

        for (int i = 0; i < 64; ++i)
            pageSector.data[i] = static_cast<uint8_t>(i);
        pageSector.Tag(0x80, 0x80);

        info.Be16(0, kWindow0);
        info.Be16(2, kWindow1);
        info.Tag(0x40, 0x40);

        for (int w = 0; w < 2; ++w) {
            const uint32_t block = w == 0 ? kWindow0 : kWindow1;
            const uint32_t entries = w == 0 ? 512 : 2 * kLastPairs;
            for (uint32_t e = 0; e < entries; ++e)
                window[w].Be16(2 * e, DataBlock(512 * w + e));
            uint8_t* s = window[w].spare.data();
            const uint8_t lo = block & 0xFF, hi = static_cast<uint8_t>(block >> 8);
            const uint8_t mark[4][3] = {{0x10, 0, 0xF0}, {0x10, lo, static_cast<uint8_t>(lo ^ 0x10)},
                                        {0x10, hi, static_cast<uint8_t>(hi ^ 0x10)}, {0x10, 0, 0x10}};
            for (int a = 0; a < 4; ++a)
                std::memcpy(s + 16 * a, mark[a], 3);
        }
        std::memset(ispHeader.data.data(), 0, 2048);
        std::memcpy(ispHeader.data.data(), "Quenwick, USB Product-R390(0xA4), Ver A4.00", 43);
        ispHeader.Tag(117, 117);
        ispImage.data.fill(0x3C);
        ispImage.Tag(117, 117);
    }
    void Repeat()
    {
        for (int c = 1; c < 8; ++c)
            std::memcpy(boot.data.data() + 64 * c, boot.data.data(), 64);
    }
};


inline void PutPage(SimDisk& disk, uint32_t block, uint32_t page, const Page& p)
{
    disk.WithNand([&](NandArray& n) {
        std::array<uint8_t, 128> spare;
        spare.fill(0xFF);
        std::memcpy(spare.data(), p.spare.data(), 64);
        ASSERT_TRUE(n.Program(block, page, 0, 4, p.data.data(), spare.data()));
    });
}

// Writes the layout into the flash, with `change` applied first (the controller reads
// it at its next power-up).
inline void WriteLayout(SimDisk& disk, const std::function<void(Layout&)>& change = {})
{
    Layout l;
    if (change)
        change(l);
    PutPage(disk, kBoot, 0, l.boot);
    PutPage(disk, kBoot, 1, l.pageSector);
    PutPage(disk, kInfo, 0, l.info);
    PutPage(disk, kWindow0, 0, l.window[0]);
    PutPage(disk, kWindow1, 0, l.window[1]);
    for (uint32_t isp : kIsp) {
        PutPage(disk, isp, 1, l.ispHeader);
        for (uint32_t i = 0; i < 16; ++i)
            PutPage(disk, isp, (i + 16) * 2 + 1, l.ispImage);
    }
    for (uint32_t j = 0; j < kDataBlocks; j += 2) {
        Page tag;
        const uint16_t pair = static_cast<uint16_t>((j % 512 / 2) << 8 | 0xF0);
        tag.Tag(pair, pair);
        tag.spare[0x32] = 0;
        PutPage(disk, DataBlock(j), 0, tag);
    }
}

} // namespace velmira::sim::test
