#pragma once
// A scripted controller for the defect scan and the bulk erases: scan status bytes
// per block, erases recorded, scans or the whole disk made to fail on cue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "drive/drive.h"
#include "support/scripted_transport.h"

namespace velmira::test {

struct ScriptedFlash {
    uint8_t firmware = 0xA4;
    std::vector<uint8_t> status;        // scan status per global block (0 past the end)
    int scanFailures = 0;               // the next N scans fail
    bool gone = false;                  // the disk has left: nothing answers
    std::set<uint32_t> failingErases;   // sector addresses whose erase fails
    std::vector<uint32_t> erased;       // sector addresses erased, in order
    int scans = 0;
    std::function<void()> afterScan;    // runs after every scan command

    static uint32_t Address(const Cdb& cdb)
    {
        return cdb[4] | cdb[5] << 8 | cdb[6] << 16 | static_cast<uint32_t>(cdb[7]) << 24;
    }

    bool Answer(const SentCommand& c, std::vector<uint8_t>& in)
    {
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x02 && !in.empty()) {
            in[0] = firmware;
            return !gone;
        }
        if (gone)
            return false;
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x7C) {
            ++scans;
            const uint32_t first = c.cdb[3] | c.cdb[4] << 8;
            const uint32_t count = c.cdb[5] == 0 ? 256 : c.cdb[5];
            const bool ok = scanFailures == 0;
            if (scanFailures > 0)
                --scanFailures;
            for (uint32_t i = 0; ok && i < count; ++i)
                in[i] = first + i < status.size() ? status[first + i] : 0;
            if (afterScan)
                afterScan();
            return ok;
        }
        if (c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x66) {
            erased.push_back(Address(c.cdb));
            return failingErases.count(Address(c.cdb)) == 0;
        }
        return true;
    }

    std::set<uint32_t> ErasedBlocks(uint32_t sectorsPerBlock) const
    {
        std::set<uint32_t> blocks;
        for (uint32_t a : erased)
            blocks.insert(a / sectorsPerBlock);
        return blocks;
    }
};

inline std::shared_ptr<ScriptedTransport> MakeFlashTransport(std::shared_ptr<ScriptedFlash> flash)
{
    return std::make_shared<ScriptedTransport>(
        [flash](const SentCommand& c, std::vector<uint8_t>& in) { return flash->Answer(c, in); });
}

// A drive over `blocksPerCe` blocks of 64 pages of 2 KB on each chip enable given.
inline void SetGeometry(CDrive& drive, std::initializer_list<uint16_t> blocksPerCe)
{
    drive.Flash.PagesPerBlock = 64;
    drive.Flash.SectorsPerPage = 4;
    drive.Flash.BlockKB = 128;
    drive.Flash.TotalBlocks = 0;
    int ce = 0;
    for (uint16_t blocks : blocksPerCe) {
        drive.Flash.BlocksPerCE[ce++] = blocks;
        drive.Flash.TotalBlocks += blocks;
    }
    drive.Flash.CECount = static_cast<uint8_t>(ce);
    drive.Flash.GoodBlocks = drive.Flash.TotalBlocks;
}

inline constexpr uint32_t kSectorsPerBlock = 256;  // 64 pages x 4 sectors

} // namespace velmira::test
