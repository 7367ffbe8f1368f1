#pragma once
// Disk answers for a scripted transport, by device handle: inquiry strings, the
// firmware byte, TEST UNIT READY, capacity and the flash ID table.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/scripted_transport.h"

namespace velmira::test {

struct FakeDisk {
    std::string vendor = "VELMIRA ";   // inquiry bytes 8..15
    std::string product = "MVDSK";     // inquiry bytes 36..
    uint8_t firmware = 0xA6;           // FF 02 byte 0; 0 = the command fails
    bool ready = true;                 // TEST UNIT READY
    uint32_t capacity = 0;             // READ CAPACITY sectors, 0 = fails
    bool flashTableOk = true;          // FF 03 68 answers
    std::array<uint8_t, 512> flashTable{};

    // Chip `ce` with five ID bytes; the table's 55 AA signature is set.
    void SetChip(int ce, std::array<uint8_t, 5> id)
    {
        std::memcpy(&flashTable[ce * 6 + 1], id.data(), 5);
        flashTable[48] = 0x55;
        flashTable[49] = 0xAA;
    }
    void ClearChips()
    {
        for (int ce = 0; ce < 8; ++ce)
            std::memset(&flashTable[ce * 6 + 1], 0xFF, 5);
        flashTable[48] = 0x55;
        flashTable[49] = 0xAA;
    }
};

class FakeDisks {
public:
    FakeDisk& operator[](DeviceHandle device)
    {
        std::lock_guard lock(mutex_);
        return disks_[device];
    }

    std::shared_ptr<ScriptedTransport> MakeTransport()
    {
        return std::make_shared<ScriptedTransport>(
            [this](const SentCommand& sent, std::vector<uint8_t>& in) { return Answer(sent, in); });
    }

private:
    bool Answer(const SentCommand& sent, std::vector<uint8_t>& in)
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(sent.device);
        if (it == disks_.end())
            return false;
        const FakeDisk& disk = it->second;
        const auto& cdb = sent.cdb;
        switch (cdb[0]) {
        case 0x00:
            return disk.ready;
        case 0x03:
            return true;
        case 0x12:
            if (in.size() >= 56) {
                std::memcpy(&in[8], disk.vendor.data(), std::min<std::size_t>(disk.vendor.size(), 8));
                std::memcpy(&in[36], disk.product.data(), std::min<std::size_t>(disk.product.size(), 16));
            }
            return true;
        case 0x25:
            if (disk.capacity == 0 || in.size() < 8)
                return false;
            in[0] = static_cast<uint8_t>((disk.capacity - 1) >> 24);
            in[1] = static_cast<uint8_t>((disk.capacity - 1) >> 16);
            in[2] = static_cast<uint8_t>((disk.capacity - 1) >> 8);
            in[3] = static_cast<uint8_t>(disk.capacity - 1);
            in[6] = 2;
            return true;
        case 0xFF:
            if (cdb[1] == 0x02) {
                if (disk.firmware == 0 || in.empty())
                    return false;
                in[0] = disk.firmware;
                return true;
            }
            if (cdb[1] == 0x03 && cdb[2] == 0x68) {
                if (!disk.flashTableOk)
                    return false;
                std::memcpy(in.data(), disk.flashTable.data(), std::min(in.size(), disk.flashTable.size()));
                return true;
            }
            return true;
        default:
            return true;
        }
    }

    std::mutex mutex_;
    std::map<DeviceHandle, FakeDisk> disks_;
};

} // namespace velmira::test
