#pragma once
// The words a passed disk ends with: the capacity line of its log and the completion
// text of its status line.

#include <cstdint>
#include <string>

namespace velmira {

// "   Total Capacity: ..." with the size in bytes below 8192 sectors, else in MB.
std::string CapacityLine(uint32_t capacity);

struct CompletionFacts {
    std::string elapsed;        // "%H:%M:%S"
    double formattedMB = 0;     // the first partition's data area as the disk reports it; <= 0 = unknown
    uint32_t capacity = 0;      // sectors
    uint32_t cdSectors = 0;     // the CD-ROM unit
    uint32_t binNumber = 0;     // 0 = no bin
    bool cdrom = false;         // the CD-ROM unit is switched on
    bool twoAreas = false;      // two disks or a secure area
};

struct CompletionLines {
    std::string status;         // the status line's text
    std::string log;            // what the log gets, "\r\n" included
};

CompletionLines CompletionText(const CompletionFacts& facts);

} // namespace velmira
