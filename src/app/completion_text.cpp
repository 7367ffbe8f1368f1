/*
 * Turns a finished disk's sizes and elapsed time into text. The disk's layout picks one status
 * wording, which the log line then repeats with an indent. Sizes arrive in sectors, and dividing
 * by 2048 gives MB.
 */
#include "app/completion_text.h"

#include "platform/log_format.h"

namespace velmira {

std::string CapacityLine(uint32_t capacity)
{
    // The limit is 4 MB: 8191 sectors are given as 4193792 bytes, 8192 as 4 MB with any fraction
    // dropped.
    if (capacity < 8192)
        return FormatLogLine(kJobLogMaxChars, "   Total Capacity: %ld sectors, %lu Bytes\r\n", capacity,
                             static_cast<long>(capacity) * 512);
    return FormatLogLine(kJobLogMaxChars, "   Total Capacity: %ld sectors, %lu MBytes\r\n", capacity, capacity / 2048);
}

CompletionLines CompletionText(const CompletionFacts& f)
{
    // A disk that cannot say its size: the capacity less the CD-ROM unit and one MB.
    const double diskMB = f.formattedMB > 0 ? f.formattedMB : f.capacity / 2048.0 - (f.cdSectors / 2048.0 + 1);
    const char* elapsed = f.elapsed.c_str();
    const unsigned bin = f.binNumber;
    CompletionLines lines;
    if (f.cdrom) {
        // Whole MB plus one: 3000 sectors give 2, and so do exactly 2048.
        const int cdMB = static_cast<int>(f.cdSectors / 2048 + 1);
        lines.status = bin ? StrPrintf(" %s Complete, Disk=%.1f MB, CD=%d MB (Bin%u)", elapsed, diskMB, cdMB, bin)
                           : StrPrintf(" %s Complete, Disk=%.1f MB, CD=%d MB", elapsed, diskMB, cdMB);
    } else if (f.twoAreas) {
        // With 1000 MB in total and a first area of 600, the second shows 399. A first area above
        // 999 would go negative, hence the floor at zero.
        double secondMB = f.capacity / 2048.0 - diskMB - 1;
        if (secondMB < 0)
            secondMB = 0;
        lines.status = bin ? StrPrintf(" %s Complete, Disks=%.0f+%.0f MBytes (Bin%u)", elapsed, diskMB, secondMB, bin)
                           : StrPrintf(" %s Complete, Disks=%.0f+%.0f MBytes", elapsed, diskMB, secondMB);
        lines.log = "  ";
    } else {
        lines.status = bin ? StrPrintf(" %s Complete, Disk=%.1f MBytes (Bin%u)", elapsed, diskMB, bin)
                           : StrPrintf(" %s Complete, Disk=%.1f MBytes", elapsed, diskMB);
    }
    lines.log += "  " + lines.status + "\r\n";
    return lines;
}

} // namespace velmira
