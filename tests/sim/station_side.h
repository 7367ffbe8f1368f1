/*
 * Builds the raw command blocks and data pages of the controller commands and sends them, so that
 * a test can drive a simulated disk byte by byte. A caller makes a block with one of the Cdb
 * functions and passes it to SendOut, SendIn or SendNone; the size of the data vector sets the
 * length of the data phase. Pages for routines start with RoutinePage, and PutTestPages and
 * PutModeBytes then overwrite fixed places in them.
 */
#pragma once
// The station's side of the controller commands, built the way the drive object
// sends them, for tests and benchmarks of the simulator.

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/scsi_transport.h"
#include "sim/controller_images.h"

namespace velmira::sim::test {

// The lookup result is dereferenced unchecked, so the name must be one that FindControllerImage
// knows.
inline std::vector<uint8_t> Image(const char* file) { return SyntheticImage(*FindControllerImage(file)); }

inline void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Page numbers go high byte first, unlike the addresses written by PutLe32: 0x012345 becomes 01 23
// 45 here and 45 23 01 00 there.
inline void PutBe24(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

inline int SendOut(DeviceHandle h, const Cdb& cdb, std::vector<uint8_t>& data)
{
    return SendScsi(h, cdb.data(), data.data(), static_cast<uint32_t>(data.size()), kFlagDataOut);
}

inline int SendIn(DeviceHandle h, const Cdb& cdb, std::vector<uint8_t>& data)
{
    return SendScsi(h, cdb.data(), data.data(), static_cast<uint32_t>(data.size()), kFlagDataIn);
}

inline int SendNone(DeviceHandle h, const Cdb& cdb) { return SendScsi(h, cdb.data(), nullptr, 0, 0); }

inline Cdb SectorCdb(uint8_t op, bool spare, uint8_t count, uint32_t address)
{
    Cdb cdb{0xFF, op, static_cast<uint8_t>(spare ? 1 : 0), count};
    PutLe32(&cdb[4], address);
    return cdb;
}

inline Cdb EraseCdb(uint32_t address)
{
    Cdb cdb{0xFF, 0x03, 0x66, 0x01};
    PutLe32(&cdb[4], address);
    return cdb;
}

// The count has to fit one byte, so 256 is sent as 0. The first block goes low byte first.
inline Cdb ScanCdb(uint16_t first, uint32_t count)
{
    return Cdb{0xFF, 0x03, 0x7C, static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
               static_cast<uint8_t>(count == 256 ? 0 : count), 2};
}

// For address 0xA200, byte 2 is 1 because the address is at or above 0x1000, and bytes 3 and 4 are
// 00 and A2.
inline Cdb RamCdb(bool write, uint32_t address)
{
    return Cdb{0xFF, static_cast<uint8_t>(write ? 0x12 : 0x11), static_cast<uint8_t>(address >= 0x1000 ? 1 : 0),
               static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 0,
               static_cast<uint8_t>(address >> 24)};
}

inline bool WriteRam(DeviceHandle h, uint32_t address, const uint8_t* data512)
{
    std::vector<uint8_t> d(data512, data512 + 512);
    return SendOut(h, RamCdb(true, address), d) == 1;
}

// A failed read returns an empty vector, so callers must check the size before they index into it.
inline std::vector<uint8_t> ReadRam(DeviceHandle h, uint32_t address)
{
    std::vector<uint8_t> d(512, 0xEE);
    if (SendIn(h, RamCdb(false, address), d) != 1)
        d.clear();
    return d;
}

// Test command block with the byte positions of the sorting tests and the multi-block
// erase: FF 40 b2 ce p2 p1 p0 ppb b8 b9 n 00.
inline Cdb TestCdb(uint8_t byte2, uint8_t ceByte, uint32_t firstPage, uint32_t ppb, uint8_t byte8, uint8_t byte9,
                   uint8_t blocks)
{
    Cdb cdb{0xFF, 0x40, byte2, ceByte};
    PutBe24(&cdb[4], firstPage);
    cdb[7] = static_cast<uint8_t>(ppb);
    cdb[8] = byte8;
    cdb[9] = byte9;
    cdb[10] = blocks;
    return cdb;
}

// A one-page data phase with a routine image at its start.
inline std::vector<uint8_t> RoutinePage(const char* file, uint32_t pageBytes)
{
    // The image must not be longer than the page, as the copy does not check.
    std::vector<uint8_t> page(pageBytes, 0);
    const auto image = Image(file);
    std::memcpy(page.data(), image.data(), image.size());
    return page;
}

inline void PutTestPages(std::vector<uint8_t>& page, const std::vector<uint8_t>& pages)
{
    // In a 2048-byte page this leaves room for 128 page numbers.
    std::memcpy(page.data() + 1920, pages.data(), pages.size());
}

inline void PutModeBytes(std::vector<uint8_t>& page, uint8_t mode)
{
    static const uint8_t kBytes[4][4] = {
        {0, 0, 0, 0}, {0x80, 0x15, 0x80, 0x10}, {0x80, 0x11, 0x80, 0x10}, {0x80, 0x11, 0x81, 0x10}};
    // The mode is an index and must be 0 to 3. The four bytes end at 1907, short of the page list
    // at 1920.
    std::memcpy(page.data() + 1904, kBytes[mode], 4);
}

// Uploads a 1536-byte pattern to RAM 0xA000..0xA5FF.
inline bool UploadPattern(DeviceHandle h, const std::vector<uint8_t>& pattern1536)
{
    // Each write carries 512 bytes, and the first that fails stops the rest.
    return WriteRam(h, 0xA000, pattern1536.data()) && WriteRam(h, 0xA200, pattern1536.data() + 512) &&
           WriteRam(h, 0xA400, pattern1536.data() + 1024);
}

} // namespace velmira::sim::test
