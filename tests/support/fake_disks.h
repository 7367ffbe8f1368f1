/*
 * Answers SCSI commands from a small record kept for a device handle. The transport gives its own
 * Answer to the base class as the script: Execute asks it for the reply, then records the command.
 * Answer finds the disk by handle and chooses the reply by the first command byte, and for 0xFF by
 * the second. A test sets up its disks through Disk, runs the code, and reads with SentTo what
 * reached a device.
 */
#pragma once
// Small scripted disks for tests of the station logic: a firmware byte, a flash ID
// table, a capacity, and a record of what each was sent.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "support/scripted_transport.h"

namespace velmira::test {

struct FakeDisk {
    uint8_t firmware = 0xA6;
    std::array<std::array<uint8_t, 5>, 8> ids{};  // per CE; all 0xFF = absent
    bool signature = true;
    uint32_t capacity = 2 * 1024 * 2048;  // sectors
    bool ready = true;
    std::string vendor = "MORVANTE";  // inquiry bytes 8..15
    std::string product = "MVDSK";    // inquiry bytes 36..
    bool statusFails = false;         // FF 02 fails
    bool flashTableFails = false;     // FF 03 68 fails

    // The braces on `ids` give zeros, which do not mean absent, so the table is filled with 0xFF
    // and a test writes the IDs it wants present.
    FakeDisk()
    {
        for (auto& id : ids)
            id.fill(0xFF);
    }
};

class FakeDiskTransport : public ScriptedTransport {
public:
    // The base is built before the map and the mutex; it just stores the lambda, which first
    // touches them when a command is executed.
    FakeDiskTransport()
        : ScriptedTransport([this](const SentCommand& c, std::vector<uint8_t>& in) { return Answer(c, in); })
    {
    }

    // Makes the disk on first use. A handle not asked for here has no disk, and commands to it
    // fail.
    FakeDisk& Disk(DeviceHandle h)
    {
        std::lock_guard lock(mutex_);
        return disks_[h];
    }

    // Commands sent to one device, in order.
    std::vector<SentCommand> SentTo(DeviceHandle h)
    {
        std::vector<SentCommand> out;
        for (auto& c : Sent())
            if (c.device == h)
                out.push_back(c);
        return out;
    }

private:
    bool Answer(const SentCommand& c, std::vector<uint8_t>& in)
    {
        std::lock_guard lock(mutex_);
        auto it = disks_.find(c.device);
        if (it == disks_.end())
            return false;
        FakeDisk& d = it->second;
        switch (c.cdb[0]) {
        case 0x00:
            return d.ready;
        case 0x03:
            return true;
        case 0x12:
            // Longer texts are cut to 8 and 20 bytes. Shorter ones are followed by the zeros
            // Execute put in the buffer, not by blanks.
            std::memcpy(in.data() + 8, d.vendor.data(), std::min<std::size_t>(d.vendor.size(), 8));
            std::memcpy(in.data() + 36, d.product.data(), std::min<std::size_t>(d.product.size(), 20));
            return true;
        case 0x25: {
            if (!d.ready || d.capacity == 0)
                return false;
            // The reply holds the last sector number, high byte first: 4194304 sectors give
            // 4194303, bytes 00 3F FF FF. A capacity of 0 was refused above because it would wrap
            // here. The 2 in byte 6 makes the sector size 0x200, 512 bytes.
            const uint32_t last = d.capacity - 1;
            in[0] = last >> 24;
            in[1] = last >> 16;
            in[2] = last >> 8;
            in[3] = last;
            in[6] = 2;
            return true;
        }
        case 0x28:
        case 0x2A:
            // No sector contents are kept: a good read returns the zeros of the prepared buffer.
            return d.ready;
        case 0xFE:
            return true;
        case 0xFF:
            break;
        default:
            return false;
        }
        switch (c.cdb[1]) {
        case 0x02:
            if (d.statusFails)
                return false;
            in[0] = d.firmware;
            return true;
        case 0x03:
            if (c.cdb[2] != 0x68 || d.flashTableFails)
                return false;
            // A CE takes six bytes with its ID in the last five: CE 0 at 1..5, CE 7 at 43..47. The
            // signature follows at 48 and 49.
            for (int ce = 0; ce < 8; ++ce)
                std::memcpy(in.data() + ce * 6 + 1, d.ids[ce].data(), 5);
            if (d.signature) {
                in[48] = 0x55;
                in[49] = 0xAA;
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
