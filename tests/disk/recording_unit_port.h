#pragma once
// A disk behind the layout's UnitPort for tests: a sparse linear sector store that
// answers READ(10)/WRITE(10) in 512-byte sectors, or in 2048-byte blocks while it says
// it is a CD-ROM unit; a card information page; a record of every command and the log.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk/unit_port.h"
#include "platform/byte_order.h"

namespace velmira::test {

struct SentCommand {
    UnitCdb cdb{};
    std::vector<uint8_t> out;  // data sent to the disk
    uint32_t length = 0;
};

class RecordingUnitPort final : public UnitPort {
public:
    bool cdrom = false;
    int failWritesAfter = -1;   // WRITE(10) commands that succeed before all fail; -1 = none
    bool corruptReads = false;  // READ(10) answers one byte changed
    std::function<void()> beforeWrite;  // runs before each WRITE(10) is stored
    std::array<uint8_t, 2048> page{};
    std::vector<SentCommand> sent;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> packets;
    uint32_t baud = 0;
    std::string log;
    std::map<uint32_t, std::vector<uint8_t>> sectors;  // by 512-byte sector

    RecordingUnitPort() { std::memcpy(page.data(), "USBC", 4); }

    bool Command(const UnitCdb& cdb, uint8_t* data, uint32_t length, UnitDirection direction) override
    {
        SentCommand c{cdb, {}, length};
        if (direction == UnitDirection::Out)
            c.out.assign(data, data + length);
        sent.push_back(std::move(c));
        const uint32_t unit = cdrom ? 2048 : 512;
        switch (cdb[0]) {
        case 0x12:
            std::memset(data, 0, length);
            data[0] = cdrom ? 5 : 0;
            return true;
        case 0x2A: {
            if (beforeWrite)
                beforeWrite();
            if (failWritesAfter == 0)
                return false;
            if (failWritesAfter > 0)
                --failWritesAfter;
            const uint32_t first = GetBe32(&cdb[2]) * (unit / 512);
            for (uint32_t i = 0; i < length / 512; ++i)
                sectors[first + i].assign(data + 512 * i, data + 512 * (i + 1));
            return true;
        }
        case 0x28: {
            const uint32_t first = GetBe32(&cdb[2]) * (unit / 512);
            ReadSectors(first, length / 512, data);
            if (corruptReads)
                data[0] ^= 1;
            return true;
        }
        case 0xFF:
            if (cdb[1] == 0x1B)
                std::memcpy(data, page.data(), 2048);
            else if (cdb[1] == 0x1C)
                std::memcpy(page.data(), data, 2048);
            else if (cdb[1] == 0x01)
                *data = 0x07;
            return true;
        default:
            return true;
        }
    }
    bool SetBaudRate(uint32_t b) override
    {
        baud = b;
        return true;
    }
    bool SendParameterPacket(uint8_t kind, std::span<const uint8_t> bytes) override
    {
        packets.push_back({kind, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        return true;
    }
    void Log(std::string_view text) override { log += text; }

    void ReadSectors(uint32_t first, uint32_t count, uint8_t* out) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            const auto it = sectors.find(first + i);
            if (it == sectors.end())
                std::memset(out + 512 * i, 0, 512);
            else
                std::memcpy(out + 512 * i, it->second.data(), 512);
        }
    }
    // Commands whose first two bytes are these.
    std::vector<const SentCommand*> Sent(uint8_t b0, int b1 = -1) const
    {
        std::vector<const SentCommand*> found;
        for (const SentCommand& c : sent)
            if (c.cdb[0] == b0 && (b1 < 0 || c.cdb[1] == b1))
                found.push_back(&c);
        return found;
    }
    bool HasWrites() const { return !Sent(0x2A).empty(); }
};

} // namespace velmira::test
